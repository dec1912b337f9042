// The order of the steps on content-cache files, as the model's content
// cache runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/content_cache.h"
#include "model_fixture.h"

namespace qv::test {
namespace {

using content_cache_steps = model_fixture;

// Each callback records its step and keeps a copy of the hold but does not end it, so a started
// step keeps its paths until the test calls end(). The tests can then look at what started in
// between.
struct recorder {
    explicit recorder(model& m) : steps(m.cache()), owner(&m) {}

    content_cache& steps;
    model* owner;
    std::vector<std::string> started;
    std::vector<cache_hold> holds;

    void run(const std::string& name, std::vector<std::string> paths) {
        steps.run(std::move(paths), [this, name](model& m, const cache_hold& hold) {
            EXPECT_EQ(&m, owner) << "a step gets the model whose cache runs it";
            started.push_back(name + (hold.waited ? " after waiting" : ""));
            holds.push_back(hold);
        });
    }
    // The index counts steps in the order they started, not the order of the run() calls; at()
    // throws for a step that has not started.
    void end(size_t index) { steps.end(holds.at(index)); }
};

TEST_F(content_cache_steps, steps_of_one_path_run_in_turn_and_others_at_once) {
    recorder r(*m);
    r.run("a1", {"a"});
    r.run("a2", {"a"});
    r.run("b1", {"b"});
    EXPECT_EQ(r.started, (std::vector<std::string>{"a1", "b1"}));
    r.end(0);
    EXPECT_EQ(r.started, (std::vector<std::string>{"a1", "b1", "a2 after waiting"}));
    r.end(0);  // a hold ends once: the second end lets nothing else start
    r.run("a3", {"a"});
    EXPECT_EQ(r.started.size(), 3u);
    // Starts were a1, b1, a2, so index 2 is the hold of a2, the step a3 waits behind.
    r.end(2);
    EXPECT_EQ(r.started.back(), "a3 after waiting");
}

TEST_F(content_cache_steps, a_step_of_several_paths_waits_for_all_and_keeps_its_place_on_each) {
    recorder r(*m);
    r.run("a", {"a"});
    r.run("save", {"b", "a", "b"});  // a path named twice is held once
    r.run("b", {"b"});                // free, but queued behind the save
    r.run("c", {"c"});
    EXPECT_EQ(r.started, (std::vector<std::string>{"a", "c"}));
    r.end(0);
    EXPECT_EQ(r.started, (std::vector<std::string>{"a", "c", "save after waiting"}));
    // The save started third, after a and c, so its hold has index 2 although it was the second
    // run() call.
    r.end(2);
    EXPECT_EQ(r.started.back(), "b after waiting");
}

TEST_F(content_cache_steps, a_running_step_takes_one_more_path_only_when_nothing_holds_or_wants_it) {
    recorder r(*m);
    r.run("download", {"a"});
    r.run("other", {"c"});
    r.run("waiting", {"c"});
    EXPECT_TRUE(r.steps.take_also(r.holds[0], "b"));
    EXPECT_TRUE(r.steps.take_also(r.holds[0], "a")) << "already held";
    EXPECT_FALSE(r.steps.take_also(r.holds[0], "c"));
    r.run("b", {"b"});
    // The step for "b" has to wait because the download took that path as a second one; ending the
    // download's single hold frees both.
    EXPECT_EQ(r.started.size(), 2u);
    r.end(0);
    EXPECT_EQ(r.started.back(), "b after waiting");
}

TEST_F(content_cache_steps, holds_from_before_a_clear_end_nothing) {
    recorder r(*m);
    r.run("old", {"a"});
    r.steps.forget_tree();
    r.run("new", {"a"});
    r.run("next", {"a"});
    // holds[0] is from before forget_tree(). If it still counted, ending it would free "a" under
    // the running "new" and start "next" too early.
    r.end(0);
    EXPECT_EQ(r.started, (std::vector<std::string>{"old", "new"}));
    EXPECT_FALSE(r.steps.take_also(r.holds[0], "z"));
    r.end(1);
    EXPECT_EQ(r.started.back(), "next after waiting");
}

TEST_F(content_cache_steps, many_waiting_steps_that_end_at_once_run_in_a_loop_not_nested) {
    content_cache& steps = m->cache();
    cache_hold first;
    steps.run({"a"}, [&](model&, const cache_hold& hold) { first = hold; });
    size_t ran = 0;
    for (int i = 0; i < 200000; ++i)
        steps.run({"a"}, [&](model&, const cache_hold& hold) {
            ++ran;
            steps.end(hold);
        });
    // The first step started at once, so it is not among the waiting ones.
    EXPECT_EQ(steps.waiting(), 200000u);
    steps.end(first);
    EXPECT_EQ(ran, 200000u);
    EXPECT_EQ(steps.waiting(), 0u);
}

}  // namespace
}  // namespace qv::test
