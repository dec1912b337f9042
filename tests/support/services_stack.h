// A real services facade (model, model thread, task stack) over the test
// kit's fake OsIo and fake object store, for screen tests that drive the
// real model with no network.
//
// The model thread is real; the IO and GUI threads are the fake's pumped
// queues, and the UiCallback handed to the services and to the viewmodels
// posts to the same GUI queue, so nothing a viewmodel is told runs until the
// test pumps. A test can therefore release a viewmodel before its answer is
// pumped and check that the late answer does nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "model/services.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/temp_dir.h"

namespace qv::test {

struct services_stack {
    static constexpr const char* auth_url = "https://auth.test/v2.0/tokens";
    static constexpr const char* account_base = "https://account.test";
    static constexpr const char* storage_url = "https://store.test/v1/AUTH_1";
    static constexpr const char* user = "ann@example.com";
    static constexpr const char* password = "secret";

    // Whether the stack starts a services facade of its own; a test whose
    // code under test makes the facade itself (the application root) takes
    // the rest of the stack without one.
    enum class facade { started, none };

    // Points the service addresses at the fake store and adds `user`.
    explicit services_stack(bool logging = false, facade with = facade::started);
    ~services_stack();

    // Pumps the fake IO and GUI queues until `condition` holds; false after
    // ten seconds. The model thread runs meanwhile.
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs `ask` on the model thread and waits for its answer.
    bool ask_model(const std::function<bool(model&)>& ask);
    // Pumps until the model has no task waiting and no network operation,
    // and the queues are empty.
    bool settle();
    // Signs `user` in through the facade and waits until the sign-in listing
    // has been merged and nothing runs; false on a failed sign-in.
    bool sign_in(bool remember = false);
    // Closes the facade as the program does at its end: services::close,
    // pumping until its writes have landed, then the facade's end. False
    // when they had not landed within ten seconds (the facade ends anyway).
    bool close_services();
    // A new facade over the same data folder, fake OsIo and store, as the
    // program's next start makes one.
    void start_services(bool logging = false);

    temp_dir dir;
    std::shared_ptr<fake_os_io> os;
    std::shared_ptr<fake_ui> ui;  // posts to os->gui
    fake_object_store store{auth_url, account_base, storage_url};
    std::shared_ptr<thread_worker> worker = std::make_shared<thread_worker>();  // joined after the services end
    std::unique_ptr<qv::services> services;  // null with facade::none
};

}  // namespace qv::test
