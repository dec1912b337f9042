// The services facade over a real model thread: the order its tasks run in,
// typed requests dropped while one of their type waits, the threads the
// callbacks run on, destruction with tasks still waiting, and the close that
// keeps the last change, or a sign-out queued before it, for the next
// start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "model/services.h"
#include "model/stored_user.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/gate.h"
#include "support/services_stack.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// Tests here queue tasks on a real model thread, driven from the test thread, which also stands in
// for the IO and GUI threads by pumping the fake os. Order is made provable by parking the model
// thread on a gate, queueing behind it and then opening the gate, so the queue is full before any
// of it runs. Tasks leave their names in a mutex-guarded list, and the test polls with a deadline
// until the expected state shows. The later tests use a separate stack object instead, because
// they close the services and start them again over the same data folder.
struct services_test : ::testing::Test {
    static constexpr const char* auth_url = "https://auth.test/v2.0/tokens";
    static constexpr const char* account_base = "https://account.test";

    temp_dir dir;
    std::shared_ptr<fake_os_io> os = std::make_shared<fake_os_io>(dir.path());
    std::shared_ptr<fake_ui> ui = std::make_shared<fake_ui>(os->gui);
    fake_object_store store{auth_url, account_base, "https://store.test/v1/AUTH_1"};
    std::shared_ptr<thread_worker> worker = std::make_shared<thread_worker>();  // joined last
    std::unique_ptr<services> s;

    std::mutex mutex;
    std::vector<std::string> ran;  // guarded by mutex
    gate blocker_gate;
    std::atomic<bool> blocker_running{false};
    std::atomic<bool> blocker_done{false};

    // The environment, the user's objects and the store's answers are all in place before the
    // services are made, so nothing the services do can come ahead of them.
    services_test() {
        ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", auth_url, 1);
        ::setenv("ZELVO_ACCOUNT_BASE_URL", account_base, 1);
        store.add_user("ann@example.com", "secret");
        store.put("ann@example.com", "a.txt", "alpha");
        store.serve(*os);
        s = std::make_unique<services>(worker, dir.path(), os, ui, false);
    }
    ~services_test() override {
        // A test that failed early may have left the model thread parked on the gate. Opening it
        // first lets that task return; otherwise the reset below would wait for it forever.
        blocker_gate.open();
        // Members are destroyed in reverse order, so the mutex, the list and the gate would go
        // before the services. Ending the services here keeps a late task from touching them.
        s.reset();
    }

    void record(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(what);
    }
    // Returns a copy taken under the lock, so a caller can compare it while the model thread goes
    // on adding.
    std::vector<std::string> recorded() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
    std::function<void(model&)> recording(const std::string& what) {
        return [this, what](model&) { record(what); };
    }

    // Occupies the model thread until the gate opens.
    void block_model_thread() {
        // Returning only once the blocker is running matters: tasks run newest first, so a blocker
        // still waiting would be overtaken by whatever the test queued next.
        s->enqueue([this](model&) {
            blocker_running = true;
            blocker_gate.pass();
            blocker_done = true;
        });
        // Waits without pumping, so IO and GUI work stays queued for the test to deal with.
        ASSERT_TRUE(wait_until([this] { return blocker_running.load(); }, false));
    }

    // Runs `ask` as a model-thread task and waits for its answer.
    bool ask_model(const std::function<bool(model&)>& ask) {
        // -1 means no answer yet, 0 no and 1 yes. The task shares ownership of the value because
        // it may still run after the wait here has timed out and returned.
        auto answer = std::make_shared<std::atomic<int>>(-1);
        // Being the newest, this task runs ahead of older waiting ones, so an answer does not show
        // that those have run.
        s->enqueue([ask, answer](model& m) { *answer = ask(m) ? 1 : 0; });
        // A timeout and an answer of no both come back as false.
        return wait_until([&] { return answer->load() >= 0; }) && answer->load() == 1;
    }
    // Until the sign-in chain has merged its listing and nothing runs.
    bool wait_for_listing() {
        // Each poll sends a fresh question to the model thread, since the tree may be read only
        // there. The null check covers the time before a tree exists, and the zero operation count
        // keeps a listing still in progress from passing.
        return wait_until([this] {
            return ask_model([](model& m) { return m.tree() && m.tree()->file_count() > 0 && m.net_operation_count() == 0; });
        });
    }

    // Pumps the fake IO and GUI threads (unless told not to) until the
    // condition holds; false after ten seconds.
    bool wait_until(const std::function<bool()>& condition, bool pump = true) {
        // The deadline is looked at only between checks of the condition. A condition that itself
        // waits, as in wait_for_listing, can therefore stretch the total to nearly twenty seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition comes first, so one that already holds returns true without pumping
        // anything.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (pump) os->pump();
            std::this_thread::yield();
        }
        return true;
    }
};

// With first, second and third waiting, third is taken first. The task it queues becomes the
// newest, ahead of second and first, which gives the order expected below.
TEST_F(services_test, tasks_run_newest_first_and_a_task_queued_by_a_task_runs_before_older_ones) {
    block_model_thread();
    s->enqueue(recording("first"));
    s->enqueue(recording("second"));
    s->enqueue([this](model& m) {
        record("third");
        s->enqueue(recording("queued by third"));
        (void)m;
    });
    blocker_gate.open();

    ASSERT_TRUE(wait_until([this] { return recorded().size() == 4; }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"third", "queued by third", "second", "first"}));
}

// Behind the blocker, login 1 is accepted, login 2 is dropped because a login already waits, and
// the credentials request is accepted as another type. Newest first then gives credentials, login
// 1.
TEST_F(services_test, a_typed_request_is_dropped_while_one_of_its_type_waits_and_accepted_once_it_has_run) {
    block_model_thread();
    s->schedule_task(services::task_type::login, recording("login 1"));
    s->schedule_task(services::task_type::login, recording("login 2"));
    s->schedule_task(services::task_type::read_credentials, recording("credentials"));
    blocker_gate.open();
    ASSERT_TRUE(wait_until([this] { return recorded().size() == 2; }));
    // Queued from a later task, so the first sign-in's task has surely returned.
    s->enqueue([this](model&) { s->schedule_task(services::task_type::login, recording("login 3")); });
    // A third entry can come only from login 3, which shows that the type is free again after its
    // task has run.
    ASSERT_TRUE(wait_until([this] { return recorded().size() == 3; }));

    EXPECT_EQ(recorded(), (std::vector<std::string>{"credentials", "login 1", "login 3"}));
}

TEST_F(services_test, a_second_sign_in_queued_behind_the_first_is_dropped_and_never_answers) {
    block_model_thread();
    std::atomic<int> answers{0};
    // Starts as a text that success does not give, so the empty string checked below must have
    // come from the callback.
    std::string first_answer = "none";
    s->login("ann@example.com", "secret", false, [&](std::string error) {
        // Stored before the counter goes up, so once the test sees the count it may read the text
        // without a lock.
        first_answer = error;
        ++answers;
    });
    s->login("ann@example.com", "secret", false, [&](std::string) { ++answers; });
    blocker_gate.open();

    ASSERT_TRUE(wait_until([&] { return answers.load() == 1; }));
    // Waiting for the whole sign-in chain gives a wrongly accepted second sign-in time to show
    // itself in the counts below.
    ASSERT_TRUE(wait_for_listing());
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(first_answer, "");
    size_t token_requests = 0;
    // Each matching call adds one, as the comparison converts to 0 or 1. A second sign-in would
    // have asked for a second token.
    for (const auto& call : os->calls()) token_requests += call.url == auth_url;
    EXPECT_EQ(token_requests, 1u);
}

TEST_F(services_test, callbacks_run_on_the_model_thread_except_the_stored_credentials) {
    std::thread::id model_thread;
    std::atomic<bool> have_id{false};
    s->enqueue([&](model&) {
        // The id is written before the flag, so the test thread reads it only after it is
        // complete.
        model_thread = std::this_thread::get_id();
        have_id = true;
    });
    ASSERT_TRUE(wait_until([&] { return have_id.load(); }));

    std::thread::id billing_thread, credentials_thread;
    std::atomic<int> answers{0};
    // Starts as ok so that no_session, the answer expected with nobody signed in, has to come from
    // the callback.
    http_status billing_status = http_status::ok;
    s->get_billing([&](http_status status, account_billing) {
        billing_status = status;
        billing_thread = std::this_thread::get_id();
        // Both callbacks raise the counter last. Seeing 2 therefore makes the plain variables
        // written on either thread readable here.
        ++answers;
    });
    std::string email = "unset";
    s->read_credentials([&](std::string e, std::string) {
        email = e;
        credentials_thread = std::this_thread::get_id();
        ++answers;
    });
    ASSERT_TRUE(wait_until([&] { return answers.load() == 2; }));

    EXPECT_EQ(billing_status, http_status::no_session);
    EXPECT_EQ(billing_thread, model_thread);
    EXPECT_EQ(email, "");
    EXPECT_EQ(credentials_thread, std::this_thread::get_id());  // the IO queue, pumped here
}

TEST_F(services_test, listen_answers_with_the_folder_on_the_model_thread_and_not_at_all_without_a_tree) {
    // Does nothing with any notification; these tests look only at the callback given to listen.
    struct nobody : directory_notification {
        void on_folder_listing(DirectoriesDetail, FilesDetail, std::vector<std::string>, std::vector<std::string>) override {}
        void on_state_changes(std::vector<int>, std::vector<FileState>) override {}
        void on_file_update(int, int, uint64_t, int, FileState, std::vector<uint8_t>) override {}
        void on_file_percentage_change(int, int) override {}
        void on_file_delete(int) override {}
        void on_folder_delete(int) override {}
        void on_file_rename(int, int, std::string) override {}
        void on_folder_rename(int, int, std::string) override {}
        void on_file_insert(int, int, uint64_t, int, FileState, std::string, int) override {}
        void on_folder_insert(int, int, std::string, int) override {}
    };
    auto listener = std::make_shared<nobody>();
    std::vector<std::string> heard;  // touched on the model thread only
    // Turns a listing into one line, the folder name in quotes and then its files, so a listing
    // with an unexpected name, file or count fails the single comparison at the end.
    const auto on_listing = [&](std::string name, DirectoriesDetail, FilesDetail, std::vector<std::string>,
                                std::vector<std::string> files, bool) {
        std::string line = "'" + name + "'";
        for (const auto& f : files) line += " " + f;
        heard.push_back(line);
    };

    block_model_thread();
    // Queued before the listen, so it runs after it. Its record shows that the listen has had its
    // turn without a tree.
    s->enqueue(recording("after the first listen"));
    s->listen(0, listener, on_listing);
    blocker_gate.open();
    ASSERT_TRUE(wait_until([this] { return recorded().size() == 1; }));

    std::atomic<bool> signed_in{false};
    // A failed sign-in leaves the flag false, so it ends in a timeout at the wait below.
    s->login("ann@example.com", "secret", false, [&](std::string error) { signed_in = error.empty(); });
    ASSERT_TRUE(wait_until([&] { return signed_in.load(); }));
    ASSERT_TRUE(wait_for_listing());
    std::atomic<bool> listened{false};
    s->listen(0, listener, [&](std::string name, DirectoriesDetail d, FilesDetail f, std::vector<std::string> dn,
                               std::vector<std::string> fn, bool) {
        on_listing(name, d, f, dn, fn, false);
        // Set after the line is added, which lets the test thread read the list once it sees the
        // flag.
        listened = true;
    });
    ASSERT_TRUE(wait_until([&] { return listened.load(); }));

    // Exactly one line, for the unnamed folder 0 and its one file. An answer to the first listen
    // would have added another.
    EXPECT_EQ(heard, std::vector<std::string>{"'' a.txt"});
}

TEST_F(services_test, listen_to_a_folder_outside_the_tree_answers_nothing) {
    std::atomic<bool> signed_in{false};
    s->login("ann@example.com", "secret", false, [&](std::string error) { signed_in = error.empty(); });
    ASSERT_TRUE(wait_until([&] { return signed_in.load(); }));
    ASSERT_TRUE(wait_for_listing());

    block_model_thread();
    s->enqueue(recording("after the listens"));  // newest first: runs last
    // One index beyond this small tree and one below zero, so both ends of the range are tried.
    for (int folder : {1000, -1})
        s->listen(folder, std::weak_ptr<directory_notification>(),
                  [this, folder](std::string, DirectoriesDetail, FilesDetail, std::vector<std::string>,
                                 std::vector<std::string>, bool) { record("listing of " + std::to_string(folder)); });
    blocker_gate.open();
    // Any record ends the wait. A listing would have been recorded before the marker, so it would
    // be in the list compared below.
    ASSERT_TRUE(wait_until([this] { return !recorded().empty(); }));
    EXPECT_EQ(recorded(), std::vector<std::string>{"after the listens"});
}

TEST_F(services_test, destruction_lets_the_running_task_finish_and_drops_the_waiting_ones_unrun) {
    block_model_thread();
    // Both waiting tasks share this value, so the weak pointer expires only when both have been
    // destroyed, run or not.
    auto held_by_waiting = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held_by_waiting;
    s->enqueue([this, held_by_waiting](model&) { record("waiting 1"); });
    s->enqueue([this, held_by_waiting](model&) { record("waiting 2"); });
    held_by_waiting.reset();

    // Taken before the other thread starts, because that thread resets the unique_ptr, and reading
    // it here at the same time would be a race.
    services* facade = s.get();
    std::thread destroyer([this] { s.reset(); });
    // Once the facade is stopping, a task queued is dropped at once. The
    // destructor waits for the blocked task meanwhile, so the facade is
    // still there to be called.
    ASSERT_TRUE(wait_until(
        [facade] {
            // Each poll queues a task that holds a fresh value. While the queue still accepts
            // tasks the value stays alive in it; when the task is dropped, releasing the local
            // pointer leaves no owner and the watch expires.
            auto probe = std::make_shared<int>(0);
            std::weak_ptr<int> probe_watch = probe;
            facade->enqueue([probe](model&) {});
            probe.reset();
            return probe_watch.expired();
        },
        false));
    // The gate is still shut, so the facade was seen stopping while its running task had not
    // finished.
    EXPECT_FALSE(blocker_done.load());
    blocker_gate.open();
    destroyer.join();

    EXPECT_TRUE(blocker_done.load());
    EXPECT_TRUE(recorded().empty());
    // The waiting tasks were destroyed as well as skipped, so nothing they captured is kept.
    EXPECT_TRUE(watch.expired());
}

TEST_F(services_test, a_completion_arriving_after_destruction_reaches_nothing) {
    // A remembered user with a password, so that reading it back re-enters
    // the model thread after the file is read.
    write_file(dir.path() + "/config.bin", [] {
        auto bytes = safe_file_bytes(stored_user_bytes("ann@example.com"));
        return std::string(bytes.begin(), bytes.end());
    }());
    os->passwords["ann@example.com"] = "secret";
    std::atomic<bool> answered{false};
    s->read_credentials([&](std::string, std::string) { answered = true; });
    // Not pumping leaves the file read queued, so the services can be destroyed between the
    // request and its completion.
    ASSERT_TRUE(wait_until([this] { return os->io.size() == 1; }, false));

    s.reset();
    // The read gets its turn only now, when the services that asked for it are gone.
    os->pump();

    EXPECT_FALSE(answered.load());
}

// A file downloaded within the second after a snapshot write, and the
// services closed: the next services over the same data folder show it
// downloaded.
TEST(services_close_test, keeps_a_change_of_the_last_second_for_the_next_start) {
    services_stack stack;
    stack.store.put(services_stack::user, "a.txt", "alpha");
    // The second after each write never passes.
    stack.os->hold_pauses(true);
    ASSERT_TRUE(stack.sign_in());
    // Looks the file up by name each time, as it is asked again after the restart, when an index
    // from the earlier tree might not hold. A missing tree or file counts as not downloaded.
    const auto downloaded = [&stack] {
        return stack.ask_model([](model& m) {
            const int file = m.tree() ? m.tree()->file_from_name(0, "a.txt") : -1;
            return file >= 0 && m.tree()->file_file_state(file) == FileState::downloaded;
        });
    };
    auto file = std::make_shared<std::atomic<int>>(-1);
    ASSERT_TRUE(stack.ask_model([file](model& m) { return (*file = m.tree()->file_from_name(0, "a.txt")) >= 0; }));
    stack.services->schedule_batch_download({}, {file->load()});
    ASSERT_TRUE(stack.wait_until(downloaded));
    ASSERT_TRUE(stack.settle());

    ASSERT_TRUE(stack.close_services());
    stack.start_services();
    ASSERT_TRUE(stack.sign_in());
    // No download is requested after the restart, so the state has to come from what the close
    // saved.
    EXPECT_TRUE(downloaded()) << "the next start shows it remote";
}

// Sign Out pressed while the model thread is busy, and the program closed
// before it got to it: the stack runs the close first, yet the next start
// finds the user signed out and nothing of theirs left on the disk.
TEST(services_close_test, a_sign_out_queued_before_the_close_holds_at_the_next_start) {
    services_stack stack;
    stack.store.put(services_stack::user, "a.txt", "alpha");
    ASSERT_TRUE(stack.sign_in(/*remember=*/true));
    auto file = std::make_shared<std::atomic<int>>(-1);
    ASSERT_TRUE(stack.ask_model([file](model& m) { return (*file = m.tree()->file_from_name(0, "a.txt")) >= 0; }));
    stack.services->schedule_batch_download({}, {file->load()});
    ASSERT_TRUE(stack.settle());
    const std::string data = stack.dir.path();
    const std::string snapshot = data + "/" + snapshot_file_name(services_stack::user);
    // These four checks make sure there is something to remove, so that finding it gone later
    // means something.
    ASSERT_TRUE(std::filesystem::exists(data + "/config.bin"));
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    ASSERT_FALSE(std::filesystem::is_empty(data + "/cache/content"));
    ASSERT_EQ(stack.os->passwords.count(services_stack::user), 1u);

    gate busy;
    std::atomic<bool> busy_running{false};
    stack.services->enqueue([&](model&) {
        busy_running = true;
        busy.pass();
    });
    // The blocker must be running before the two requests are queued, or the newer ones would run
    // ahead of it.
    ASSERT_TRUE(stack.wait_until([&] { return busy_running.load(); }));
    std::atomic<bool> signed_out{false}, closed{false};
    stack.services->sign_out([&] { signed_out = true; });
    // Queued after the sign-out, so it is the newer task and is taken first when the gate opens.
    stack.services->close([&] { closed = true; });
    busy.open();
    ASSERT_TRUE(stack.wait_until([&] { return closed.load(); }));
    stack.services.reset();

    EXPECT_FALSE(std::filesystem::exists(data + "/config.bin"));
    EXPECT_FALSE(std::filesystem::exists(snapshot));
    EXPECT_TRUE(std::filesystem::is_empty(data + "/cache/content"));
    EXPECT_EQ(stack.os->passwords.count(services_stack::user), 0u);
    stack.start_services();
    std::atomic<bool> answered{false};
    // Neither starting value is empty, so the empty strings expected below must have been
    // delivered by the callback.
    std::string email = "unset", password = "unset";
    stack.services->read_credentials([&](std::string e, std::string p) {
        email = e;
        password = p;
        answered = true;
    });
    ASSERT_TRUE(stack.wait_until([&] { return answered.load(); }));
    EXPECT_EQ(email, "");
    EXPECT_EQ(password, "");
}

// Without a close, sign-outs run as queued, each answering once.
TEST(services_close_test, sign_outs_without_a_close_each_sign_out_and_answer) {
    services_stack stack;
    ASSERT_TRUE(stack.sign_in(/*remember=*/true));
    std::atomic<int> answers{0};
    stack.services->sign_out([&] { ++answers; });
    stack.services->sign_out([&] { ++answers; });
    // Unlike a repeated login request, the second sign-out is not dropped: it answers although the
    // first has already signed the user out.
    ASSERT_TRUE(stack.wait_until([&] { return answers.load() == 2; }));
    EXPECT_FALSE(std::filesystem::exists(stack.dir.path() + "/config.bin"));
    // Signing in again shows that two sign-outs in a row leave the services usable.
    ASSERT_TRUE(stack.sign_in());
    EXPECT_TRUE(stack.ask_model([](model& m) { return m.tree() != nullptr; }));
}

}  // namespace
}  // namespace qv::test
