#include "support/services_stack.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace qv::test {

services_stack::services_stack(bool logging, facade with)
    : os(std::make_shared<fake_os_io>(dir.path())), ui(std::make_shared<fake_ui>(os->gui)) {
    ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", auth_url, 1);
    ::setenv("ZELVO_ACCOUNT_BASE_URL", account_base, 1);
    store.add_user(user, password);
    store.serve(*os);
    if (with == facade::started) start_services(logging);
}

services_stack::~services_stack() {
    services.reset();
    // Closures the model posted after the last pump hold the model's state
    // weakly; dropping them unrun is what the program does at exit.
}

bool services_stack::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (os->pump() == 0) std::this_thread::yield();
    }
    return true;
}

bool services_stack::ask_model(const std::function<bool(model&)>& ask) {
    auto answer = std::make_shared<std::atomic<int>>(-1);
    services->enqueue([ask, answer](model& m) { *answer = ask(m) ? 1 : 0; });
    return wait_until([&] { return answer->load() >= 0; }) && answer->load() == 1;
}

bool services_stack::settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    qv::services* s = services.get();
    while (std::chrono::steady_clock::now() < deadline) {
        if (os->pump() > 0) continue;
        // The question is answered without pumping meanwhile: a GUI or IO
        // task run while waiting could queue model work after the answer.
        // The asking task runs newest first, so it must also see that no
        // older task still waits behind it.
        auto answer = std::make_shared<std::atomic<int>>(-1);
        services->enqueue([s, answer](model& m) {
            *answer = m.net_operation_count() == 0 && s->waiting_tasks() == 0 ? 1 : 0;
        });
        while (answer->load() < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // With the model idle and nothing left in either queue, nothing can
        // start any more work.
        if (answer->load() == 1 && os->gui.size() == 0 && os->io.size() == 0) return true;
    }
    return false;
}

bool services_stack::sign_in(bool remember) {
    auto answer = std::make_shared<std::atomic<int>>(-1);
    services->login(user, password, remember, [answer](std::string error) { *answer = error.empty() ? 1 : 0; });
    if (!wait_until([&] { return answer->load() >= 0; }) || answer->load() != 1) return false;
    return settle();
}

bool services_stack::close_services() {
    auto closed = std::make_shared<std::atomic<bool>>(false);
    services->close([closed] { *closed = true; });
    const bool landed = wait_until([&] { return closed->load(); });
    services.reset();
    return landed;
}

void services_stack::start_services(bool logging) {
    services = std::make_unique<qv::services>(worker, dir.path(), os, ui, logging);
}

}  // namespace qv::test
