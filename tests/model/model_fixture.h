// A model over the test kit: the fake OsIo with a fake object store behind
// it, the model's own queue pumped by the test, and a listener that records
// what it is told.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/model.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/manual_queue.h"
#include "support/temp_dir.h"

namespace qv::test {

// Every call a folder's listener gets, as one line of text.
class recording_listener : public directory_notification {
public:
    // Kept in order of arrival. Tests look for whole lines, so a change to the wording or spacing
    // below breaks their searches.
    std::vector<std::string> calls;

    // Folders come before files whatever their order on screen: a folder docs and a 5-byte a.txt
    // give "listing docs/ a.txt:5", and an empty folder gives just "listing".
    void on_folder_listing(DirectoriesDetail, FilesDetail files, std::vector<std::string> dir_names,
                           std::vector<std::string> file_names) override {
        std::string line = "listing";
        for (const auto& name : dir_names) line += " " + name + "/";
        // Sizes are matched to names by position, so `files.sizes` must be at least as long as
        // `file_names`.
        for (size_t i = 0; i < file_names.size(); ++i)
            line += " " + file_names[i] + ":" + std::to_string(files.sizes[i]);
        calls.push_back(line);
    }
    // Pairs ids with states by index, the state as its enum number: ids 4 and 7 with states 0 and
    // 1 give "states 4=0 7=1".
    void on_state_changes(std::vector<int> file_ids, std::vector<FileState> states) override {
        std::string line = "states";
        for (size_t i = 0; i < file_ids.size(); ++i)
            line += " " + std::to_string(file_ids[i]) + "=" + std::to_string(static_cast<int>(states[i]));
        calls.push_back(line);
    }
    // Leaves out the second argument and reduces the thumbnail to its byte count, so 0 means none
    // was passed.
    void on_file_update(int file, int, uint64_t size, int percentage, FileState state,
                        std::vector<uint8_t> thumbnail) override {
        calls.push_back("update " + std::to_string(file) + " size " + std::to_string(size) + " " +
                        std::to_string(percentage) + "% state " + std::to_string(static_cast<int>(state)) +
                        " thumbnail " + std::to_string(thumbnail.size()));
    }
    void on_file_percentage_change(int file, int percentage) override {
        calls.push_back("percentage " + std::to_string(file) + " " + std::to_string(percentage));
    }
    void on_file_delete(int file) override { calls.push_back("delete file " + std::to_string(file)); }
    void on_folder_delete(int folder) override { calls.push_back("delete folder " + std::to_string(folder)); }
    void on_file_rename(int file, int, std::string name) override {
        calls.push_back("rename file " + std::to_string(file) + " " + name);
    }
    void on_folder_rename(int folder, int, std::string name) override {
        calls.push_back("rename folder " + std::to_string(folder) + " " + name);
    }
    void on_file_insert(int file, int, uint64_t size, int, FileState, std::string name, int before) override {
        calls.push_back("insert file " + std::to_string(file) + " " + name + " size " + std::to_string(size) +
                        " before " + std::to_string(before));
    }
    void on_folder_insert(int folder, int, std::string name, int before) override {
        calls.push_back("insert folder " + std::to_string(folder) + " " + name + " before " +
                        std::to_string(before));
    }
    void on_folder_listing_failed() override { calls.push_back("listing failed"); }
};

struct model_fixture : ::testing::Test {
    static constexpr const char* auth_url = "https://auth.test/v2.0/tokens";
    static constexpr const char* account_base = "https://account.test";
    static constexpr const char* storage_url = "https://store.test/v1/AUTH_1";

    // Declared first because `os` is built from its path; being destroyed last, it outlives
    // everything that uses the folder.
    temp_dir dir;
    std::shared_ptr<fake_os_io> os = std::make_shared<fake_os_io>(dir.path());
    std::shared_ptr<fake_ui> ui = std::make_shared<fake_ui>(os->gui);
    manual_queue model_queue;
    fake_object_store store{auth_url, account_base, storage_url};
    // Declared last, so it is destroyed first, while the queue, store and fakes it was built over
    // still exist.
    std::unique_ptr<model> m;

    model_fixture() {
        ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", auth_url, 1);
        ::setenv("ZELVO_ACCOUNT_BASE_URL", account_base, 1);
        store.add_user("ann@example.com", "secret");
        store.add_user("bob@example.com", "hunter2");
        store.serve(*os);
        // The task looks up `m` when it runs, not when it is posted. Tasks left in the queue would
        // therefore run on whichever model `m` holds by then, so pump before replacing it.
        m = std::make_unique<model>(dir.path(), os, ui, true,
                                    [this](model::task t) { model_queue.post([this, t] { t(*m); }); });
    }

    // Runs the IO, GUI and model queues until none has work.
    void pump() {
        // The sum makes both pumps run in each round, where `||` would skip the second while the
        // first had work. Either can give the other work, so only a round that ran nothing ends
        // the loop.
        while (os->pump() + model_queue.pump() > 0) {
        }
    }

    // Runs `fn` as a task on the model thread, as the services facade would.
    template <typename F>
    void on_model(F fn) {
        // `fn` may capture the caller's locals by reference because the queues are drained before
        // this returns. A callback still waiting on a held reply would outlive them.
        model_queue.post([this, fn] { fn(*m); });
        pump();
    }

    std::string sign_in(const std::string& user = "ann@example.com", const std::string& password = "secret",
                        bool remember = true) {
        // Stays in place if the queues go idle before login answers, which keeps that apart from
        // the empty string tests expect of a successful sign-in.
        std::string result = "not called";
        on_model([&](model& mm) { mm.login(user, password, remember, [&](std::string r) { result = r; }); });
        return result;
    }

    void sign_out() {
        bool done = false;
        on_model([&](model& mm) { mm.sign_out([&] { done = true; }); });
        EXPECT_TRUE(done);
    }

    std::shared_ptr<recording_listener> listen(int folder) {
        auto listener = std::make_shared<recording_listener>();
        // Set directly rather than through the queue; the listener records only what it is told
        // from here on.
        m->set_listener(folder, listener);
        return listener;
    }

    std::string data_file(const std::string& name) const { return dir.path() + "/" + name; }
};

}  // namespace qv::test
