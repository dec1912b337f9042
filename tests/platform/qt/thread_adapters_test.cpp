/*
 * Checks how work crosses threads: qt_worker runs a task away from the caller and waits for it on
 * destruction, while jump_ui carries results to the GUI thread, where they run once the event loop
 * is pumped. Weak pointers show when the task and the result are let go.
 */
#include <QApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/jump_ui.h"
#include "platform/qt/qt_worker.h"
#include "qt_test_support.h"

namespace qv::test {
namespace {

TEST(qt_worker, runs_the_task_on_a_thread_of_its_own_and_joins_it_when_destroyed) {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ran_elsewhere{false};
    std::weak_ptr<Task> watched;
    {
        qt_worker worker;
        auto task = std::make_shared<lambda_task>(
            [&ran_elsewhere, caller] { ran_elsewhere = std::this_thread::get_id() != caller; });
        watched = task;
        worker.schedule(task);
        task.reset();  // the thread holds its own reference
    }
    // Read with no wait after the scope above, so it holds dependably only because the worker's
    // destructor joins.
    EXPECT_TRUE(ran_elsewhere);
    EXPECT_TRUE(watched.expired());
    qt_worker idle;  // never scheduled: nothing to wait for
}

TEST(jump_ui, runs_results_on_a_later_turn_of_the_gui_loop_in_posting_order) {
    test_app();
    jump_ui ui;
    std::vector<int> order;
    auto first = std::make_shared<lambda_void_result>([&order] { order.push_back(1); });
    std::weak_ptr<VoidResult> watched = first;
    ui.gui_thread(first);
    ui.gui_thread(std::make_shared<lambda_void_result>([&order] { order.push_back(2); }));
    // Drops the test's own reference, which would otherwise keep watched from ever expiring.
    first.reset();

    EXPECT_TRUE(order.empty());  // never inside the call, also on the GUI thread
    EXPECT_FALSE(watched.expired());
    ASSERT_TRUE(pump_gui_until([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(watched.expired());  // released after its call
}

TEST(jump_ui, brings_results_from_threads_qt_did_not_start_to_the_gui_thread) {
    QThread* gui = test_app().thread();
    jump_ui ui;
    std::atomic<int> runs_on_gui{0};
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            ui.gui_thread(std::make_shared<lambda_void_result>([&] {
                // A result run on another thread is not counted, so the total stays below 3 and
                // the wait at the end fails.
                if (QThread::currentThread() == gui) ++runs_on_gui;
            }));
    });
    // The GUI loop does not turn during this join: a gui_thread that blocked until its result ran
    // would hang here.
    poster.join();
    EXPECT_TRUE(pump_gui_until([&] { return runs_on_gui == 3; }));
}

}  // namespace
}  // namespace qv::test
