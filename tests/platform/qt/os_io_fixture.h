// A qt_os_io over a fresh data folder and the in-memory credential store, with
// waits for its IO-thread results.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/qt_os_io.h"
#include "qt_test_support.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv::test {

class os_io_fixture : public ::testing::Test {
protected:
    os_io_fixture() : io_(std::make_unique<qt_os_io>(test_app(), dir_.path(), credentials_)) {}

    std::string path(const std::string& relative) const { return dir_.file(relative); }

    template <typename Start>
    bool await_bool(Start start) {
        return await_result<lambda_bool_result, bool>(start);
    }
    template <typename Start>
    std::vector<uint8_t> await_bytes(Start start) {
        return await_result<lambda_binary_result, std::vector<uint8_t>>(start);
    }
    template <typename Start>
    std::string await_string(Start start) {
        return await_result<lambda_string_result, std::string>(start);
    }

    // Runs submit() with the IO thread held, then waits until everything it
    // queued (follow-ups included, which are newer) has run.
    void run_to_completion(const std::function<void()>& submit) {
        auto held = std::make_shared<gate>();
        auto entered = std::make_shared<awaited<bool>>();
        auto finished = std::make_shared<awaited<bool>>();
        io_->post_task([held, entered] {
            entered->set(true);
            held->pass();
        });
        entered->take();
        io_->post_task([finished] { finished->set(true); });  // under everything submit queues
        submit();
        held->open();
        finished->take();
    }

    static std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
    static std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    temp_dir dir_;
    std::shared_ptr<memory_credential_store> credentials_ = std::make_shared<memory_credential_store>();
    std::unique_ptr<qt_os_io> io_;
};

}  // namespace qv::test
