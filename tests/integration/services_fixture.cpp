/*
 * Builds the services facade for a test, takes it down again, and turns its callback calls into
 * blocking ones. Questions to the model go through on_model, which queues a lambda on the model
 * thread and waits on a box for its value; a fallback such as -1 or false stands in when no answer
 * arrives in time. SetUp builds IO, worker and services in that order, and TearDown drops them in
 * reverse. restart replaces the services and the worker but keeps the IO object.
 * route_through_relay needs SetUp to have run, because it reads stack_ and overrides an address
 * set there.
 */
#include "services_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <QUrl>

#include "model/stored_user.h"

namespace qv::test {

// Splits at the last slash: "docs/inner/c.txt" looks up folder "docs/inner", then "c.txt" inside
// it. A path without a slash is looked up in folder 0, the root.
int find_file(const directory& tree, const std::string& path) {
    const size_t slash = path.rfind('/');
    const int folder = slash == std::string::npos ? 0 : tree.dir_from_path(path.substr(0, slash));
    if (folder < 0) return -1;
    return tree.file_from_name(folder, slash == std::string::npos ? path : path.substr(slash + 1));
}

void services_against_stack::SetUp() {
    ZELVO_REQUIRE_STACK(stack);
    stack_ = &stack;
    // An unset and an empty address both count as no bus. Either branch leaves SetUp before
    // services_ exists, which is why TearDown tests the pointer before reading the log.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        if (stack_required()) FAIL() << "no session bus for the credential store";
        GTEST_SKIP() << "no session bus for the credential store (scripts/integration-tests runs one)";
    }
    ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", stack.auth_url.c_str(), 1);
    ::setenv("ZELVO_ACCOUNT_BASE_URL", stack.account_url.c_str(), 1);
    integration_app();
    io_ = std::make_shared<qt_os_io>(integration_app(), data_.path());
    worker_ = std::make_shared<qt_worker>();
    services_ = std::make_unique<services>(worker_, data_.path(), io_, std::make_shared<jump_ui>(), true);
}

void services_against_stack::TearDown() {
    // The model's log (tokens and passwords redacted) tells what a failed step saw.
    if (HasFailure() && services_) std::cerr << "---- model log\n" << services_->platform().log_text() << "----\n";
    // The model thread ends before its worker, the IO thread after both.
    services_.reset();
    worker_.reset();
    io_.reset();
    token_relay_.reset();
    relay_.reset();
}

void services_against_stack::route_through_relay() {
    // The cutting relay comes first because its port goes into the host name that the rewriting
    // relay puts in its replies.
    relay_ = std::make_unique<cutting_relay>(stack_->proxy_port);
    const std::string proxy_host = "127.0.0.1:" + std::to_string(stack_->proxy_port);
    const std::string relay_host = "127.0.0.1:" + std::to_string(relay_->port());
    const QUrl auth(QString::fromStdString(stack_->auth_url));
    token_relay_ = std::make_unique<rewriting_relay>(auth.port(), proxy_host, relay_host);
    ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", (token_relay_->url() + auth.path().toStdString()).c_str(), 1);
}

bool services_against_stack::wait_on_model(const std::function<bool(model&)>& pred, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Each question gets only the time still left, so a busy model cannot stretch the wait to
        // a full bound per round.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (on_model<bool>([&pred](model& m) { return pred(m); }, left).value_or(false)) return true;
        run_until([] { return false; }, 50ms);  // lets replies and the registry's erases in
    }
}

bool services_against_stack::settle(const std::function<bool(model&)>& pred, std::chrono::milliseconds bound) {
    // The tree is tested before pred, so predicates passed here may dereference m.tree()
    // unchecked. An operation not yet started is not counted: if pred already holds, this can
    // return before it begins.
    return wait_on_model([&pred](model& m) { return m.net_operation_count() == 0 && m.tree() && pred(m); }, bound);
}

std::string services_against_stack::login(const stack_user& user, bool remember, std::string password) {
    auto result = make_box<std::string>();
    services_->login(user.email, password.empty() ? user.password : password, remember,
                     [result](std::string error) { result->set(std::move(error)); });
    // A timeout gives "no answer", which cannot be mistaken for the empty string of a successful
    // sign-in.
    return result->wait(60s).value_or("no answer");
}

std::pair<std::string, std::string> services_against_stack::read_credentials() {
    auto result = make_box<std::pair<std::string, std::string>>();
    services_->read_credentials([result](std::string name, std::string password) {
        result->set({std::move(name), std::move(password)});
    });
    return result->wait().value_or(std::make_pair(std::string("no answer"), std::string()));
}

void services_against_stack::sign_out() {
    auto done = make_box<bool>();
    services_->sign_out([done] { done->set(true); });
    EXPECT_TRUE(done->wait(60s)) << "sign-out never finished";
}

void services_against_stack::restart(const stack_user& user) {
    const std::string snapshot = data_.path() + "/" + snapshot_file_name(user.email);
    ASSERT_TRUE(run_until([&] { return std::filesystem::exists(snapshot); })) << "no snapshot written";
    // The old services must end before worker_ is reassigned, since the assignment drops the
    // fixture's hold on the worker they run on.
    services_.reset();
    worker_ = std::make_shared<qt_worker>();
    services_ = std::make_unique<services>(worker_, data_.path(), io_, std::make_shared<jump_ui>(), true);
}

int services_against_stack::folder_id(const std::string& path) {
    return on_model<int>([path](model& m) { return m.tree() ? m.tree()->dir_from_path(path) : -1; }).value_or(-1);
}

int services_against_stack::file_id(const std::string& path) {
    return on_model<int>([path](model& m) { return m.tree() ? find_file(*m.tree(), path) : -1; }).value_or(-1);
}

std::optional<FileState> services_against_stack::state_of(const std::string& path) {
    // The explicit return type lets one lambda return both nullopt and a state. on_model adds a
    // second optional for the timeout, and value_or folds both cases into nullopt.
    return on_model<std::optional<FileState>>([path](model& m) -> std::optional<FileState> {
               const int file = m.tree() ? find_file(*m.tree(), path) : -1;
               if (file < 0) return std::nullopt;
               return m.tree()->file_file_state(file);
           }).value_or(std::nullopt);
}

}  // namespace qv::test
