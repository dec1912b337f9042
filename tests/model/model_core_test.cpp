// The model's core: the completion pattern, the registry with cancellation,
// the notifications to folder listeners and the progress hand-over.
#include <gtest/gtest.h>

#include <functional>

#include "model/model_context.h"
#include "model_fixture.h"

namespace qv::test {
namespace {

// Stands in for a running request. Cancelling it just counts, so nothing completes by itself and a
// test decides when finish is called.
struct counting_token : CancellationToken {
    int cancels = 0;
    void cancel() override { ++cancels; }
};

struct model_core_test : model_fixture {
    // Starts a fake request the way every operation does and returns its
    // completion; the step records what it saw.
    model::pending_op start(model::guard g, std::shared_ptr<counting_token>& token) {
        // Filled by the step, which captures it by reference; this works because start_net_op runs
        // the step before it returns.
        model::pending_op started;
        token = std::make_shared<counting_token>();
        auto t = token;
        // The token the step returns is filed under the operation's id, where net_cancellation
        // finds it again.
        m->start_net_op(g, [&](const model::pending_op& op) {
            started = op;
            return t;
        });
        return started;
    }
};

TEST_F(model_core_test, completion_is_reposted_to_the_model_thread_and_always_leaves_the_registry) {
    // The operation below uses guard::tree, so there has to be a tree for its completion to run
    // against.
    ASSERT_EQ(sign_in(), "");
    ASSERT_EQ(m->net_operation_count(), 0u);

    std::shared_ptr<counting_token> token;
    model::pending_op op = start(model::guard::tree, token);
    EXPECT_EQ(m->net_cancellation(op.id()), token);
    EXPECT_EQ(m->net_operation_count(), 1u);

    int ran = 0;
    // A completion takes two hops: its body runs from the model queue, then the registry entry is
    // erased from the GUI queue. The test pumps the queues one at a time to see the count stay 1
    // after the first hop and reach 0 after the second.
    op.finish([&](model&) { ++ran; });  // as on the GUI thread: only queues
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(model_queue.size(), 1u);
    model_queue.pump();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(m->net_operation_count(), 1u);  // the erase itself runs on the GUI thread
    os->gui.pump();
    EXPECT_EQ(m->net_operation_count(), 0u);
    EXPECT_EQ(m->net_cancellation(op.id()), nullptr);
}

// A guard::tree completion belongs to the tree it was started under and its body is dropped once
// that tree is gone; a guard::none body runs regardless. Either way the registry entry goes, or
// the count would grow with each sign-out.
TEST_F(model_core_test, completion_of_an_older_tree_only_leaves_the_registry) {
    ASSERT_EQ(sign_in(), "");
    std::shared_ptr<counting_token> before_sign_out, before_new_sign_in, guard_none;
    model::pending_op dropped = start(model::guard::tree, before_sign_out);
    model::pending_op answered = start(model::guard::none, guard_none);
    sign_out();
    EXPECT_EQ(before_sign_out->cancels, 1);  // sign-out cancels what runs

    int ran = 0, none_ran = 0;
    dropped.finish([&](model&) { ++ran; });
    answered.finish([&](model&) { ++none_ran; });
    pump();
    EXPECT_EQ(ran, 0);       // no tree any more
    EXPECT_EQ(none_ran, 1);  // callers of guard::none always hear back
    EXPECT_EQ(m->net_operation_count(), 0u);

    ASSERT_EQ(sign_in("bob@example.com", "hunter2"), "");
    model::pending_op old = start(model::guard::tree, before_new_sign_in);
    // Here a tree does exist when the completion arrives, but another one. Checking merely that
    // there is a tree would run the body with ids from the old one.
    ASSERT_EQ(sign_in(), "");  // a new sign-in replaces the tree
    old.finish([&](model&) { ++ran; });
    pump();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_core_test, cancel_all_counts_resets_downloads_saves_and_refreshes_listeners) {
    ASSERT_EQ(sign_in(), "");
    directory& tree = *m->tree();
    const int a = tree.add_or_update_file(0, "a.txt", {1, 1});
    tree.update_file_state(a, FileState::downloading);
    tree.update_file_percentage(a, 40);
    std::shared_ptr<counting_token> t1, t2, t3;
    // The returned completions are thrown away unfinished, which does not remove their entries:
    // the registry still counts three at the end of the test.
    start(model::guard::tree, t1);
    start(model::guard::tree, t2);
    start(model::guard::tree, t3);
    auto root = listen(0);

    // Starts at a value the answer cannot have, so a callback that is not called shows as 99
    // instead of 3.
    unsigned long count = 99;
    on_model([&](model& mm) { mm.cancel_networkoperations([&](unsigned long c) { count = c; }); });
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(t1->cancels + t2->cancels + t3->cancels, 3);
    EXPECT_EQ(tree.file_file_state(a), FileState::remote);
    EXPECT_EQ(tree.file_percentage(a), 0);
    // The reset comes as one listing of the folder, not as a row update; an entry reads name:size,
    // and a.txt was given no size.
    EXPECT_EQ(root->calls, std::vector<std::string>{"listing a.txt:0"});
    EXPECT_EQ(m->net_operation_count(), 3u);  // entries leave with their completions
    EXPECT_TRUE(file_exists(data_file("ann@example.com.bin")));
}

// A request is running, yet without a tree the cancel returns 0 and leaves the token alone.
TEST_F(model_core_test, cancel_all_without_a_tree_cancels_nothing) {
    std::shared_ptr<counting_token> token;
    start(model::guard::none, token);
    EXPECT_EQ(m->direct_cancel_network_operations(), 0);
    EXPECT_EQ(token->cancels, 0);
}

// The expected strings below contain ids, which follow the order of adding: the root is folder 0,
// docs 1, pics 2, and b.txt is file 0, a.txt 1, c.png 2. b is added before a on purpose of order:
// listings go by name and show a.txt first, while "update 0" means b.
struct notification_test : model_core_test {
    int docs = -1, pics = -1, a = -1, b = -1, c = -1;
    void SetUp() override {
        ASSERT_EQ(sign_in(), "");
        directory& tree = *m->tree();
        docs = tree.add_folder(0, "docs");
        pics = tree.add_folder(0, "pics");
        b = tree.add_or_update_file(docs, "b.txt", {0, 0});
        a = tree.add_or_update_file(docs, "a.txt", {0, 0});
        c = tree.add_or_update_file(pics, "c.png", {0, 0});
        tree.update_file_size(a, 5);
    }
};

TEST_F(notification_test, listeners_hear_on_the_gui_thread_values_read_on_the_model_thread) {
    auto folder = listen(docs);
    auto root = listen(0);
    // The row is read when notify is called, so the listener hears size 5 although the tree says 9
    // by the time the GUI queue runs. The next notification reads the tree afresh and reports 9.
    m->notify_file_change(a);
    m->tree()->update_file_size(a, 9);  // later changes do not reach the copy
    EXPECT_TRUE(folder->calls.empty());
    os->gui.pump();
    // The second argument is the id of the row the new one goes in front of; -1 names none.
    m->notify_file_added(a, -1);
    os->gui.pump();
    m->notify_file_delete(b);
    os->gui.pump();
    m->notify_folder_added(pics, -1);
    os->gui.pump();
    m->notify_folder_delete(pics);
    os->gui.pump();
    EXPECT_EQ(folder->calls, (std::vector<std::string>{"update 1 size 5 0% state 0 thumbnail 0",
                                                       "insert file 1 a.txt size 9 before -1", "delete file 0"}));
    // A folder's own row is told to the listener of its parent, here the root.
    EXPECT_EQ(root->calls, (std::vector<std::string>{"insert folder 2 pics before -1", "delete folder 2"}));
}

// A step's change: its listeners hear it in the order it was recorded, read
// as the tree is at the commit; the generation rises once and one snapshot
// write starts, however many edits the step made; a change that only tells
// neither raises nor writes.
TEST_F(notification_test, a_committed_change_is_told_in_order_raised_once_and_saved_once) {
    auto folder = listen(docs);
    auto root = listen(0);
    // Lets earlier work finish, so that the generation and saving() read below change through the
    // commits alone.
    pump();
    const int generation = m->tree()->generation();
    // A record without an edit to the tree: b's listener is told, but the generation stays and no
    // snapshot write starts.
    model_context(*m).commit(tree_change().file_changed(b));
    EXPECT_EQ(m->tree()->generation(), generation);
    EXPECT_FALSE(m->saving());

    // Two edits and four recorded changes go into one commit, and the generation rises by 1, not
    // by 2 or 4.
    m->tree()->update_file_state(a, FileState::downloaded);
    m->tree()->update_file_size(b, 7);
    model_context(*m).commit(tree_change()
                                 .file_changed(a)
                                 .folder_added(pics, -1)
                                 .states_changed({{docs, b}, {docs, a}})
                                 .file_changed(b));
    EXPECT_EQ(m->tree()->generation(), generation + 1);
    EXPECT_TRUE(m->saving());
    os->gui.pump();
    // The first entry comes from the commit that only told, when b still had size 0. In the second
    // commit the states keep the recorded order, b before a, and a's row already shows state 4,
    // downloaded, because it is read at the commit.
    EXPECT_EQ(folder->calls,
              (std::vector<std::string>{"update 0 size 0 0% state 0 thumbnail 0", "update 1 size 5 0% state 4 thumbnail 0",
                                        "states 0=0 1=4", "update 0 size 7 0% state 0 thumbnail 0"}));
    EXPECT_EQ(root->calls, std::vector<std::string>{"insert folder 2 pics before -1"});
    pump();
}

// What one commit tells from the journal and the record together: each row
// once, the record's as recorded, each folder's listing once, and every
// listing again when the journal overflowed.
TEST_F(notification_test, a_commit_tells_the_journal_then_the_record_each_row_once) {
    using edit = std::function<tree_change(model_context, directory&)>;
    // Each run edits the tree, which fills the journal, and returns the record to commit with it.
    // The expected strings show what is left once the two are put together.
    const struct {
        const char* what;
        edit run;
        std::vector<std::string> docs_heard, root_heard;
    } cases[] = {
        {"added then deleted",
         [](model_context, directory& tree) {
             // The new file gets id 3. Adding, sizing and removing it within one commit comes out
             // as a single delete, with no insert or update before it.
             const int n = tree.add_or_update_file(tree.dir_from_path("docs"), "n.txt", {0, 0});
             tree.update_file_size(n, 3);
             tree.update_file_state(n, FileState::removed);
             return tree_change();
         },
         {"delete file 3"}, {}},
        {"a changed row of a running rename",
         [this](model_context ctx, directory& tree) {
             // While the rename runs, a's edit is not told as a row update; b takes no part in the
             // rename and is told as usual.
             ctx.begin_rename(a, c);
             tree.update_file_size(a, 8);
             tree.update_file_size(b, 8);
             return tree_change();
         },
         {"update 0 size 8 0% state 0 thumbnail 0"}, {}},
        {"a row the record names",
         [this](model_context, directory& tree) {
             // The record names both rows, so the journal adds no update of its own: a is heard as
             // an insert in front of b, id 0, and b as a state.
             tree.update_file_state(a, FileState::downloaded);
             tree.update_file_state(b, FileState::downloading);
             return tree_change().file_added(a, b).states_changed({{docs, b}});
         },
         {"insert file 1 a.txt size 5 before 0", "states 0=1"}, {}},
        {"a folder relisted twice",
         [this](model_context, directory& tree) {
             // The journal's two row changes come first, then the listing. docs is recorded twice
             // but listed once, and pics has no listener to hear its own.
             tree.update_file_size(b, 2);
             tree.add_folder(docs, "sub");
             return tree_change().folders_changed({docs}).folders_changed({docs, pics});
         },
         {"update 0 size 2 0% state 0 thumbnail 0", "insert folder 3 sub before -1", "listing sub/ a.txt:5 b.txt:2"},
         {}},
        {"the overflow",
         [this](model_context, directory& tree) {
             // Runs from 0 to journal_bound inclusive, one edit more than the journal takes; the
             // last size is the bound itself, the 4096 in the listing. Single rows can no longer
             // be trusted then, so the root is listed as well, and b's recorded update is covered
             // by its folder's listing.
             for (size_t i = 0; i <= directory::journal_bound; ++i) tree.update_file_size(a, static_cast<int64_t>(i));
             return tree_change().file_changed(b);
         },
         {"listing a.txt:4096 b.txt:0"}, {"listing docs/ pics/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses the tree made by the test's own SetUp; the later ones need a new
        // sign-in, since every round ends with a sign-out. The runs read the ids through this, so
        // they see the renewed ones.
        if (&c != cases) SetUp();
        auto folder = listen(docs);
        auto root = listen(0);
        model_context ctx(*m);
        ctx.commit(c.run(ctx, *m->tree()));
        os->gui.pump();
        EXPECT_EQ(folder->calls, c.docs_heard);
        EXPECT_EQ(root->calls, c.root_heard);
        pump();
        sign_out();
    }
}

TEST_F(notification_test, state_changes_go_per_listened_folder_with_current_states) {
    auto folder = listen(docs);
    m->tree()->update_file_state(a, FileState::downloading);
    // The pairs are grouped by folder: docs hears b and a in one call in the given order, and c is
    // dropped because nobody listens to pics. The empty list that follows causes no call.
    m->notify_state_change({{docs, b}, {docs, a}, {pics, c}});
    m->notify_state_change({});
    os->gui.pump();
    EXPECT_EQ(folder->calls, std::vector<std::string>{"states 0=0 1=1"});
}

TEST_F(notification_test, a_percentage_is_not_sent_twice_in_a_row_for_a_file) {
    auto folder = listen(docs);
    // A percentage is compared with the last one sent for the file, not with all sent before: of
    // 40, 40, 41, 41, 40 the repeats go, and the final 40 is sent again.
    for (int p : {40, 40, 41, 41, 40}) m->notify_file_percentage_change(a, p);
    os->gui.pump();
    EXPECT_EQ(folder->calls, (std::vector<std::string>{"percentage 1 40", "percentage 1 41", "percentage 1 40"}));
}

TEST_F(notification_test, folder_listings_follow_the_newest_living_listener) {
    auto first = listen(docs);
    auto second = listen(docs);  // replaces the first
    auto gone = listen(pics);
    // The model does not keep a listener alive. Once its owner lets go, a notification skips the
    // folder and find_listener gives nullptr.
    gone.reset();
    // Naming docs twice lists it twice here; merging repeated folders belongs to the commit.
    m->notify_folder_change({docs, pics, docs});
    os->gui.pump();
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->calls, (std::vector<std::string>{"listing a.txt:5 b.txt:0", "listing a.txt:5 b.txt:0"}));
    EXPECT_EQ(m->find_listener(pics), nullptr);
}

TEST_F(notification_test, ids_outside_the_tree_are_ignored) {
    auto root = listen(0);
    auto folder = listen(docs);
    m->notify_file_change(99);
    m->notify_file_added(-1, -1);
    m->notify_file_delete(99);
    m->notify_file_percentage_change(99, 10);
    m->notify_folder_added(99, -1);
    m->notify_folder_delete(-3);
    m->notify_folder_change({99, -1});
    // Each pair has one valid and one unknown id, so both the folder and the file have to be
    // checked.
    m->notify_state_change({{docs, 99}, {99, a}});
    os->gui.pump();
    EXPECT_TRUE(root->calls.empty());
    EXPECT_TRUE(folder->calls.empty());
}

TEST_F(notification_test, progress_hands_over_only_the_newest_report_per_transfer) {
    auto folder = listen(docs);
    m->tree()->update_file_state(a, FileState::downloading);
    // The state passed in is the one the file must still be in when the queued report is applied.
    auto progress = m->progress_function(a, FileState::downloading);
    // Ten reports arrive before the model queue runs. One task is queued for them and takes the
    // newest values, 10 of 40, so the listener hears 25 once.
    for (int64_t done = 1; done <= 10; ++done) progress({done, 40});
    EXPECT_EQ(model_queue.size(), 1u);
    pump();
    EXPECT_EQ(m->tree()->file_percentage(a), 25);
    EXPECT_EQ(folder->calls, std::vector<std::string>{"percentage 1 25"});

    progress({5, 0});  // unknown total: nothing to show
    pump();
    progress({40, 40});
    // The report would make 100%, but the file is no longer downloading when the task runs, so the
    // percentage stays at 25.
    m->tree()->update_file_state(a, FileState::downloaded);  // finished before the task ran
    pump();
    EXPECT_EQ(m->tree()->file_percentage(a), 25);
    EXPECT_EQ(folder->calls.size(), 1u);
}

TEST_F(notification_test, progress_for_a_dropped_tree_or_a_finished_transfer_does_nothing) {
    m->tree()->update_file_state(a, FileState::uploading);
    auto progress = m->progress_function(a, FileState::uploading);
    progress({1, 2});
    // The task is queued already; with the slot released it finds no report, and the 50% of 1 of 2
    // is not written.
    progress = nullptr;  // the transfer ended and released its slot
    pump();
    EXPECT_EQ(m->tree()->file_percentage(a), 0);

    // The other order: the function itself outlives the tree and is called after the sign-out.
    auto late = m->progress_function(a, FileState::uploading);
    sign_out();
    late({1, 2});
    pump();  // must not touch anything: there is no tree
    EXPECT_EQ(m->tree(), nullptr);
}

}  // namespace
}  // namespace qv::test
