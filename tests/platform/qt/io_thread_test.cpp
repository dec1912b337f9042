/*
 * Exercises the task queue of qt_os_io: the order in which posted tasks run, posts arriving from
 * several threads, what a stop does to running, queued and later tasks, and the thread on which
 * wait calls back. Several tests first park the IO thread inside a task, fill the queue while
 * nothing can run, and then open a gate to see what happens. Tasks report through shared awaited
 * values, on which the test thread blocks until they are set.
 */
#include <QApplication>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/qt_os_io.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

class io_thread_test : public ::testing::Test {
protected:
    io_thread_test() : io_(std::make_unique<qt_os_io>(test_app(), dir_.path(), credentials_)) {}

    // Holds the IO thread in a task until the returned gate opens.
    std::shared_ptr<gate> hold_io_thread() {
        // Gate and signal are shared by value with the task, since this function returns while the
        // task is still waiting inside pass().
        auto held = std::make_shared<gate>();
        auto entered = std::make_shared<awaited<bool>>();
        io_->post_task([held, entered] {
            entered->set(true);
            held->pass();
        });
        // Without this wait a test could post its own tasks before the holding one has started,
        // and with the newest running first they would overtake it.
        entered->take();
        return held;
    }

    // The declaration order matters: io_ is built from the two members above it, and is destroyed
    // before them, while the directory still exists.
    temp_dir dir_;
    std::shared_ptr<memory_credential_store> credentials_ = std::make_shared<memory_credential_store>();
    std::unique_ptr<qt_os_io> io_;
};

TEST_F(io_thread_test, runs_the_newest_task_first_and_a_follow_up_next) {
    auto held = hold_io_thread();
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(name);
    };
    // The oldest task carries the signal because it runs last. Once it is set, all four names are
    // recorded and the vector can be read without the lock.
    auto done = std::make_shared<awaited<bool>>();
    io_->post_task([&, done] { note("first"); done->set(true); });
    io_->post_task([&] { note("second"); });
    io_->post_task([&] {
        note("third");
        io_->post_task([&] { note("follow-up"); });
    });
    held->open();
    done->take();
    EXPECT_EQ(order, (std::vector<std::string>{"third", "follow-up", "second", "first"}));
}

TEST_F(io_thread_test, runs_every_post_from_many_threads_without_a_further_post) {
    static constexpr int total = 4 * 250;
    std::atomic<int> ran{0};
    auto all_ran = std::make_shared<awaited<bool>>();
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < total / 4; ++i)
                io_->post_task([&ran, all_ran] {
                    // The atomic increment gives each task a different number, so exactly one sees
                    // 1000 and sets the result.
                    if (++ran == total) all_ran->set(true);
                });
        });
    for (auto& poster : posters) poster.join();
    // Posts racing the loop's idle moment must still run without any later post.
    EXPECT_TRUE(all_ran->take());
}

TEST_F(io_thread_test, stopping_finishes_the_running_task_and_drops_queued_ones_uncalled) {
    auto held = std::make_shared<gate>();
    auto entered = std::make_shared<awaited<bool>>();
    std::atomic<bool> running_finished{false};
    io_->post_task([&, held, entered] {
        entered->set(true);
        held->pass();
        running_finished = true;
    });
    entered->take();

    auto queued_result = std::make_shared<lambda_bool_result>([](bool) { ADD_FAILURE() << "queued task ran"; });
    std::weak_ptr<BoolResult> watched = queued_result;
    io_->file_writeall(dir_.file("never.txt"), {'x'}, queued_result);
    // Drops the test's own reference, which would otherwise keep watched from expiring even after
    // the queue has let the task go.
    queued_result.reset();
    // The stop comes before the gate opens; in the other order the IO thread could take the queued
    // write first.
    io_->stop_taking_tasks();
    held->open();
    io_.reset();  // joins the IO thread

    EXPECT_TRUE(running_finished);
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_.file("never.txt"))));
}

TEST_F(io_thread_test, stopping_at_exit_drops_queued_and_later_tasks_on_the_calling_thread) {
    // A queued task that holds something: at exit it must be released here,
    // never on the IO thread after the owner let go.
    struct holder {
        explicit holder(std::thread::id* where) : released_on(where) {}
        ~holder() { *released_on = std::this_thread::get_id(); }
        std::thread::id* released_on;
    };
    auto held = std::make_shared<gate>();
    auto entered = std::make_shared<awaited<bool>>();
    io_->post_task([held, entered] {
        entered->set(true);
        held->pass();
    });
    entered->take();
    std::thread::id released_on;
    auto queued = std::make_shared<holder>(&released_on);
    io_->post_task([queued] { ADD_FAILURE() << "queued task ran"; });
    // If the test kept this reference, the holder would outlive the stop and released_on would
    // still be the default id at the check.
    queued.reset();

    // The gate opens only once the stop is queued above the task: opened any
    // earlier, the IO thread would rightly take that task first.
    std::thread opener([this, held] {
        while (io_->waiting_io_tasks() < 2) std::this_thread::yield();
        // The two waiting entries are the holder's task and the stop; the task already running is
        // not among them.
        held->open();
    });
    // Called while the IO thread is still held, so the gate has to be opened from another thread.
    io_->stop_io_thread();
    opener.join();
    EXPECT_EQ(released_on, std::this_thread::get_id());

    bool ran = false;
    io_->post_task([&ran] { ran = true; });
    io_.reset();
    EXPECT_FALSE(ran) << "a task posted after the stop runs nowhere";
}

TEST_F(io_thread_test, wait_calls_back_on_the_gui_thread_on_a_later_turn) {
    QThread* gui = test_app().thread();
    std::atomic<int> calls{0};
    std::atomic<bool> on_gui{false};
    auto result = std::make_shared<lambda_void_result>([&] {
        ++calls;
        on_gui = QThread::currentThread() == gui;
    });
    io_->wait(0, result);
    // Even a zero delay must not call back from inside wait: the callback needs a later turn of
    // the GUI loop, which has not run yet.
    EXPECT_EQ(calls, 0);
    std::thread other([&] { io_->wait(20, result); });
    other.join();
    ASSERT_TRUE(pump_gui_until([&] { return calls == 2; }));
    EXPECT_TRUE(on_gui);
}

}  // namespace
}  // namespace qv::test
