// The program's own model behind the services facade, built as the desktop
// program builds it (qt_os_io with the session's credential store, a
// qt_worker for the model thread, jump_ui for the GUI thread), over a fresh
// data folder, with the service addresses pointed at the local test stack.
// Waits on the model read its state on the model thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "loopback_relay.h"
#include "model/services.h"
#include "platform/qt/jump_ui.h"
#include "platform/qt/qt_worker.h"

namespace qv::test {

class services_against_stack : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs fn on the model thread and hands its value back.
    template <typename T>
    std::optional<T> on_model(std::function<T(model&)> fn, std::chrono::milliseconds bound = request_bound) {
        auto result = make_box<T>();
        services_->enqueue([result, fn](model& m) { result->set(fn(m)); });
        return result->wait(bound);
    }
    // Asks pred on the model thread until it holds (true) or the bound passes.
    bool wait_on_model(const std::function<bool(model&)>& pred, std::chrono::milliseconds bound = request_bound);
    // No network operation runs and pred holds.
    bool settle(const std::function<bool(model&)>& pred, std::chrono::milliseconds bound = request_bound);

    // The services' sign-in: "" on success.
    std::string login(const stack_user& user, bool remember, std::string password = {});
    std::pair<std::string, std::string> read_credentials();
    void sign_out();

    // The program ends and starts again on the same data folder, once the
    // snapshot of `user`'s tree is on disk.
    void restart(const stack_user& user);

    // Tree lookups on the model thread; -1 when missing.
    int folder_id(const std::string& path);
    int file_id(const std::string& path);  // "folder/.../name"
    std::optional<FileState> state_of(const std::string& path);

    // Sends every object request of the services through relay_ (the token
    // endpoint's reply is rewritten to name it as the storage host).
    void route_through_relay();

    temp_dir data_;
    const stack_env* stack_ = nullptr;
    std::shared_ptr<qt_os_io> io_;
    std::shared_ptr<qt_worker> worker_;
    std::unique_ptr<services> services_;
    std::unique_ptr<cutting_relay> relay_;
    std::unique_ptr<rewriting_relay> token_relay_;
};

// The file at `path` in the tree, and its parent folder; -1 when missing.
int find_file(const directory& tree, const std::string& path);

}  // namespace qv::test
