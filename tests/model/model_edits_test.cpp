// Deletes and renames against the test kit's object store: what is sent,
// what the store holds afterwards, what the tree and the listeners show.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "model/stored_user.h"
#include "store_model_fixture.h"
#include "support/md5.h"
#include "support/services_stack.h"
#include "support/tree_paths.h"
#include "tree_snapshot.h"

namespace qv::test {
namespace {

// Each test here signs in over a chosen set of objects, runs edits on the model through on_model,
// and then compares three views that must agree: the calls the object store received, the names it
// still holds, and what the tree and its listeners report. The fixture itself adds one fault that
// the plain status override cannot express, because it depends on an earlier request.
struct model_edits_test : store_model_fixture {
    // The store answers, but the HEADs of `failing` (below the container)
    // fail with 503 once a copy onto `copied` was sent.
    void fail_lookup_after_copy(const std::string& failing, const std::string& copied) {
        // The account name appears percent-encoded in request URLs, so "@" is written %40 here.
        // Without this prefix a suffix match on "docs/new.txt" would also hit the same path below
        // some other folder.
        const std::string base = "/ann%40example.com/";
        // The handler outlives this call, so both paths are captured by value; each initializer
        // still reads the parameter of the same name. The flag sits behind a shared_ptr because a
        // lambda that is not mutable cannot change a captured bool, and copies of the handler then
        // share one flag.
        os->set_handler([this, failing = base + failing, copied = base + copied,
                         sent = std::make_shared<bool>(false)](const http_call& call) {
            auto ends_with = [&call](const std::string& path) {
                // The size test comes first because the subtraction is unsigned and would wrap for
                // a URL shorter than the path. Matching the tail leaves the host and API prefix
                // out of the comparison.
                return call.url.size() > path.size() &&
                       call.url.compare(call.url.size() - path.size(), path.size(), path) == 0;
            };
            // The flag is set when the copy request arrives, whatever the store then answers, and
            // it is never cleared.
            if (call.verb == PUT && !call.header("X-Copy-From").empty() && ends_with(copied)) *sent = true;
            // A HEAD sent before the copy still gets the store's real answer. This matters where
            // the failing name is the copy's own target: the question whether the name is free
            // must pass, and just the lookup after the copy may fail.
            if (*sent && call.verb == HEAD && ends_with(failing)) return http_reply::with_status(503);
            return store.answer(call);
        });
    }
};

TEST_F(model_edits_test, deleting_a_folder_marks_its_files_and_removes_everything_the_store_confirms) {
    sign_in_with({"docs/a.txt", "docs/b.txt", "docs/sub/c.txt", "top.txt"});
    const int docs = folder("docs"), sub = folder("docs/sub");
    const int a = file("docs/a.txt"), b = file("docs/b.txt"), c = file("docs/sub/c.txt");
    auto root_listener = listen(0);
    auto docs_listener = listen(docs);
    // Taken after the sign-in and the listeners, so that requests(first) covers nothing but what
    // the edit itself sends.
    const size_t first = os->call_count();

    on_model([&](model& mm) { mm.schedule_batch_delete({docs}, {}); });

    // The sign-in put no "docs/" or "docs/sub/" object, yet a DELETE goes out for both: deleting a
    // folder asks for the object of each level as well as for the files. Comparing sets leaves the
    // order of the requests open.
    EXPECT_EQ(requests(first), (std::set<std::string>{"DELETE docs/", "DELETE docs/a.txt", "DELETE docs/b.txt",
                                                       "DELETE docs/sub/", "DELETE docs/sub/c.txt"}));
    EXPECT_EQ(stored(), std::set<std::string>{"top.txt"});
    // A deleted file keeps its entry and id and merely changes state, which is why the ids taken
    // before the delete can still be asked about here.
    for (int f : {a, b, c}) EXPECT_EQ(tree().file_file_state(f), FileState::removed);
    EXPECT_TRUE(tree().folder_hidden(docs));
    EXPECT_TRUE(tree().folder_hidden(sub));
    ASSERT_FALSE(docs_listener->calls.empty());
    // The rows directly in the folder are marked in one message before anything is reported gone.
    // State 5 is the deleting state, and the file of docs/sub is absent because it is no row of
    // this folder.
    EXPECT_EQ(docs_listener->calls.front(), "states " + id(a) + "=5 " + id(b) + "=5");
    // The store's answers may come in any order, so the test looks for each message instead of
    // fixing its position.
    for (int f : {a, b})
        EXPECT_NE(std::find(docs_listener->calls.begin(), docs_listener->calls.end(), "delete file " + id(f)),
                  docs_listener->calls.end());
    EXPECT_NE(std::find(root_listener->calls.begin(), root_listener->calls.end(), "delete folder " + id(docs)),
              root_listener->calls.end());
    // The counter must come back to zero after the last answer; an operation left counted would
    // make the model look busy forever.
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// One answer to the DELETE of a file, with the state the file had before it and the state it must
// have once the answer is handled.
struct delete_reply_case {
    int status;
    FileState before;
    FileState after;
};

// The fixture already derives from the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
struct delete_reply_test : model_edits_test, ::testing::WithParamInterface<delete_reply_case> {};

TEST_P(delete_reply_test, only_a_confirmed_delete_removes_the_file_and_a_failed_one_gives_its_state_back) {
    const delete_reply_case c = GetParam();
    sign_in_with({"docs/a.txt", "docs/b.txt"});
    const int a = file("docs/a.txt");
    // The starting state is written straight into the tree, and before the listener is attached,
    // so the recorded calls hold only the delete's own messages.
    tree().update_file_state(a, c.before);
    auto docs_listener = listen(folder("docs"));
    // A status of -1 hands the call on to the store; any other number is sent back in its place.
    // Here the DELETE gets the case's status and the rest is answered normally.
    answer_with([&](const http_call& call) { return call.verb == REMOVE ? c.status : -1; });

    on_model([&](model& mm) { mm.schedule_batch_delete({}, {a}); });

    EXPECT_EQ(tree().file_file_state(a), c.after);
    // The second message depends on the outcome. A confirmed delete reports "delete file", while a
    // refused one sends the earlier state as a number, so a downloaded file goes back to
    // downloaded and not to plain remote.
    const std::string last = c.after == FileState::removed
                                 ? "delete file " + id(a)
                                 : "states " + id(a) + "=" + std::to_string(static_cast<int>(c.after));
    EXPECT_EQ(docs_listener->calls, (std::vector<std::string>{"states " + id(a) + "=5", last}));
    // docs/b.txt is still there, so the folder must not be hidden along with the one file that
    // went.
    EXPECT_FALSE(tree().folder_hidden(folder("docs")));
}

// A 404 counts as confirmed, since the object is gone either way. The 500 rows start from two
// different states to show that the earlier one is restored, not a fixed one. The last row uses 0,
// which is no HTTP status, and is treated like a failure.
INSTANTIATE_TEST_SUITE_P(replies, delete_reply_test,
                         ::testing::Values(delete_reply_case{204, FileState::remote, FileState::removed},
                                           delete_reply_case{404, FileState::downloaded, FileState::removed},
                                           delete_reply_case{500, FileState::remote, FileState::remote},
                                           delete_reply_case{500, FileState::downloaded, FileState::downloaded},
                                           delete_reply_case{0, FileState::downloaded, FileState::downloaded}));

TEST_F(model_edits_test, a_failed_delete_gives_nothing_back_to_a_file_that_changed_meanwhile) {
    sign_in_with({"docs/a.txt"});
    const int a = file("docs/a.txt");
    // The reply is held back so that the test can change the file between the request and its
    // answer.
    answer_with([](const http_call& call) { return call.verb == REMOVE ? 500 : -1; }, http_reply::held);
    on_model([&](model& mm) { mm.schedule_batch_delete({}, {a}); });
    // A listing found the object gone before the delete answered.
    tree().update_file_state(a, FileState::removed);
    // The 500 arrives only now. The delete may give the old state back just where the file is
    // still marked as deleting; writing "remote" over "removed" would bring back a row whose
    // object no longer exists.
    os->release_all();
    pump();
    EXPECT_EQ(tree().file_file_state(a), FileState::removed);
}

// The folder object's delete and a file's failed delete may answer in
// either order; the folder ends up shown with the file in it.
struct delete_order_test : model_edits_test, ::testing::WithParamInterface<bool> {};

TEST_P(delete_order_test, a_file_whose_delete_failed_keeps_its_folder_shown_whatever_answers_first) {
    // True lets the folder object's 204 arrive before the file's 500, false the other way round.
    const bool folder_first = GetParam();
    sign_in_with({"docs/a.txt", "top.txt"});
    const int docs = folder("docs"), a = file("docs/a.txt");
    auto root_listener = listen(0);
    auto docs_listener = listen(docs);
    // The folder object's DELETE succeeds and the file's fails. Both replies are held, so the test
    // alone decides which one the model sees first.
    answer_with([](const http_call& call) { return call.verb == REMOVE ? (is_delete_of(call, "/docs/") ? 204 : 500) : -1; },
                http_reply::held);
    on_model([&](model& mm) { mm.schedule_batch_delete({docs}, {}); });
    // Requests are released by their position in the call log, and the order in which the model
    // sent the two is not assumed, so each is looked up by its path.
    const size_t folder_call = call_index([](const http_call& call) { return is_delete_of(call, "/docs/"); });
    const size_t file_call = call_index([](const http_call& call) { return is_delete_of(call, "/docs/a.txt"); });

    // The pump after each release lets the model finish with one answer before the next arrives;
    // releasing both at once would no longer fix the order under test.
    os->release(folder_first ? folder_call : file_call);
    pump();
    os->release(folder_first ? file_call : folder_call);
    pump();

    EXPECT_FALSE(tree().folder_hidden(docs));
    EXPECT_EQ(tree().file_file_state(a), FileState::remote);
    // Whatever the order, the last thing the folder hears is that the file is back in state 0,
    // remote.
    EXPECT_EQ(docs_listener->calls.back(), "states " + id(a) + "=0");
    // With the folder's answer first, the folder leaves the root and must be inserted again when
    // its file turns out to have stayed; -1 stands where no row follows it. With the file's answer
    // first, the folder holds a file again by the time its own answer comes, so the root hears
    // nothing at all.
    const std::vector<std::string> expected_root =
        folder_first ? std::vector<std::string>{"delete folder " + id(docs), "insert folder " + id(docs) + " docs before -1"}
                     : std::vector<std::string>{};
    EXPECT_EQ(root_listener->calls, expected_root);
}

INSTANTIATE_TEST_SUITE_P(orders, delete_order_test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // gtest accepts only letters, digits and underscores in these names.
                             return info.param ? "folder_object_first" : "file_first";
                         });

TEST_F(model_edits_test, the_last_file_of_nested_folders_takes_every_folder_object_it_empties) {
    sign_in_with({"a/b/c/f.txt", "top.txt"});
    const size_t first = os->call_count();
    auto root_listener = listen(0);

    // Deleting f.txt empties a/b/c, which empties a/b, which empties a. The chain stops at the
    // root, so four requests go out: one for the file and three for the folder levels. top.txt has
    // no part in it.
    on_model([&](model& mm) { mm.direct_delete({file("a/b/c/f.txt")}); });

    EXPECT_EQ(requests(first),
              (std::set<std::string>{"DELETE a/", "DELETE a/b/", "DELETE a/b/c/", "DELETE a/b/c/f.txt"}));
    for (const char* path : {"a", "a/b", "a/b/c"}) EXPECT_TRUE(tree().folder_hidden(folder(path))) << path;
    EXPECT_NE(std::find(root_listener->calls.begin(), root_listener->calls.end(), "delete folder " + id(folder("a"))),
              root_listener->calls.end());
}

// One pair of answers to the copy and to the delete, with what the rename reports, the state of
// both entries afterwards, and the names left on the store.
struct file_rename_case {
    const char* name;
    int copy_status;    // -1: the store answers
    int delete_status;  // -1: the store answers
    file_rename_result result;
    FileState old_after;
    FileState new_after;
    // A forced status keeps the request from reaching the store, so the store does not act on it.
    // That is why the 404 case still lists docs/old.txt here although the tree shows it as
    // removed.
    std::vector<std::string> stored;
};

struct file_rename_test : model_edits_test, ::testing::WithParamInterface<file_rename_case> {};

TEST_P(file_rename_test, a_rename_is_a_server_side_copy_then_the_delete_of_the_old_object) {
    const file_rename_case c = GetParam();
    sign_in_with({"docs/old.txt"});
    const int old_file = file("docs/old.txt");
    auto docs_listener = listen(folder("docs"));
    answer_with([&](const http_call& call) {
        // A server-side copy is a PUT that carries X-Copy-From. Testing for the header keeps an
        // ordinary upload from being given the copy's status.
        if (call.verb == PUT && !call.header("X-Copy-From").empty()) return c.copy_status;
        return call.verb == REMOVE ? c.delete_status : -1;
    });
    const size_t first = os->call_count();
    // Results are collected in a vector so that a callback called twice, or not at all, fails the
    // comparison below.
    std::vector<file_rename_result> results;

    on_model([&](model& mm) { mm.file_rename(old_file, "new.txt", [&](file_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<file_rename_result>{c.result});
    // The new name gets its entry when the rename starts, so it can be looked up even where the
    // copy failed; it then stands in the removed state.
    const int new_file = file("docs/new.txt");
    ASSERT_GE(new_file, 0);
    EXPECT_EQ(tree().file_file_state(old_file), c.old_after);
    EXPECT_EQ(tree().file_file_state(new_file), c.new_after);
    std::set<std::string> sent{"COPY docs/old.txt -> docs/new.txt"};
    // The delete of the old object may follow only a copy that succeeded. Sent after a failed
    // copy, it would destroy the only one.
    if (c.copy_status < 0) sent.insert("DELETE docs/old.txt");
    EXPECT_EQ(requests(first), sent);
    EXPECT_EQ(stored(), std::set<std::string>(c.stored.begin(), c.stored.end()));
    // While the rename runs the old row shows as deleting and the new one as
    // uploading; once answered, the rows that stay show their own states.
    std::vector<std::string> heard{"insert file " + id(new_file) + " new.txt size " +
                                       std::to_string(std::string("content of docs/old.txt").size()) + " before " +
                                       id(old_file),
                                   "states " + id(old_file) + "=5"};
    // The closing messages are built as the folder sends them: first one "states" line for the
    // rows that stay, old before new, then the deletions. A completed move gives "states new=0"
    // and "delete file old", a failed copy gives "states old=0" and "delete file new", and a
    // failed delete gives one line with both ids and no deletion.
    std::string states = "states";
    std::vector<std::string> deleted;
    for (int f : {old_file, new_file}) {
        if (tree().file_file_state(f) == FileState::removed)
            deleted.push_back("delete file " + id(f));
        else
            states += " " + id(f) + "=0";
    }
    heard.push_back(states);
    heard.insert(heard.end(), deleted.begin(), deleted.end());
    EXPECT_EQ(docs_listener->calls, heard);
}

INSTANTIATE_TEST_SUITE_P(
    replies, file_rename_test,
    ::testing::Values(
        file_rename_case{"moved", -1, -1, file_rename_result::ok, FileState::removed, FileState::remote,
                         {"docs/new.txt"}},
        file_rename_case{"copy failed", 500, -1, file_rename_result::failed, FileState::remote, FileState::removed,
                         {"docs/old.txt"}},
        file_rename_case{"old kept", -1, 500, file_rename_result::ok, FileState::remote, FileState::remote,
                         {"docs/new.txt", "docs/old.txt"}},
        file_rename_case{"old already gone", -1, 404, file_rename_result::ok, FileState::removed, FileState::remote,
                         {"docs/new.txt", "docs/old.txt"}}),
    [](const ::testing::TestParamInfo<file_rename_case>& info) {
        // The case names contain spaces for readability, which gtest does not accept in a test
        // name: "copy failed" becomes "copy_failed".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The rows a folder shows, by name.
std::set<std::string> shown_names(model& m, int folder) {
    // The rows carry name ids, which the tree turns back into text. Going through listed_files
    // checks what the folder presents and not just the states kept in the tree.
    const std::vector<std::string> names = m.tree()->file_names(m.listed_files(folder).name_ids);
    return std::set<std::string>(names.begin(), names.end());
}

// The copy's answer is lost (cut, timed out), whether or not the store made
// the copy. The rename asks the store before it gives up: the move goes on
// only where the new name holds the source's content (the same etag, of
// objects that are not assembled from segments, whose etags say nothing of
// it); otherwise it fails and keeps the old name as when the copy failed.
struct lost_copy_case {
    // Used both as the test's name and as its printed value, so it must be a valid gtest name and
    // unique in the list.
    const char* name;
    // False means that the copy was lost on its way; true means that the store holds the new
    // object although the model never heard so.
    bool copy_made;
    const char* failed_lookup;  // a name whose HEAD fails (503) once the copy went, or null
    std::optional<fake_object_store::large_copy> large;  // the source is a dynamic large object
    file_rename_result result;
    std::set<std::string> stored;
};

// gtest finds this by argument-dependent lookup and prints the case's name; otherwise it would
// dump the struct's bytes.
void PrintTo(const lost_copy_case& c, std::ostream* os) { *os << c.name; }

struct lost_copy_rename_test : model_edits_test, ::testing::WithParamInterface<lost_copy_case> {};

TEST_P(lost_copy_rename_test, a_file_rename_whose_copy_got_no_answer_goes_on_only_where_the_copy_is_made) {
    const lost_copy_case c = GetParam();
    // A large object cannot come from the plain list of names, so it is put on the store first and
    // the sign-in then finds it there. large_copies selects which form the server-side copy takes.
    if (c.large) {
        store.put_large(user, "docs/old.txt", "content of docs/old.txt", true);
        store.large_copies = *c.large;
        sign_in_with({});
    } else {
        sign_in_with({"docs/old.txt"});
    }
    const int docs = folder("docs"), old_file = file("docs/old.txt");
    // Read before the rename, so that the moved entry can be compared with what the source had at
    // the start.
    const content_hash old_hash = tree().file_hash(old_file);
    // The key is the copy's new name, and the value says whether the store carries the copy out
    // before its answer is lost.
    store.unanswered_copies["docs/new.txt"] = c.copy_made;
    // The failing name may be the source or the target, but the trigger is the copy onto the new
    // name in both cases. Lookups before that copy are answered as usual.
    if (c.failed_lookup) fail_lookup_after_copy(c.failed_lookup, "docs/new.txt");
    std::vector<file_rename_result> results;

    on_model([&](model& mm) { mm.file_rename(old_file, "new.txt", [&](file_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<file_rename_result>{c.result});
    EXPECT_EQ(stored(), c.stored);
    // From here on the tree must follow the reported result and not the store's content. Where the
    // copy was made but could not be confirmed, the store holds both names while the tree shows
    // just the old one.
    const bool moved = c.result == file_rename_result::ok;
    const int new_file = file("docs/new.txt");
    ASSERT_GE(new_file, 0);
    EXPECT_EQ(tree().file_file_state(old_file), moved ? FileState::removed : FileState::remote);
    EXPECT_EQ(tree().file_file_state(new_file), moved ? FileState::remote : FileState::removed);
    if (moved) {
        // The copy's answer never came, so the hash of the new entry has to come from elsewhere
        // and must still match the source's.
        EXPECT_EQ(tree().file_hash(new_file), old_hash);
    }
    EXPECT_EQ(shown_names(*m, docs), std::set<std::string>{moved ? "new.txt" : "old.txt"});
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// Only the first case moves. With the copy not made there is nothing under the new name, and with
// either lookup failing the two etags cannot be compared. The three large-object cases fail
// whatever form the copy took, even though it was made. A copy that exists but is not confirmed is
// left standing, so both names stay on the store.
INSTANTIATE_TEST_SUITE_P(
    answers, lost_copy_rename_test,
    ::testing::Values(
        lost_copy_case{"copy_made", true, nullptr, std::nullopt, file_rename_result::ok, {"docs/new.txt"}},
        lost_copy_case{"copy_not_made", false, nullptr, std::nullopt, file_rename_result::failed, {"docs/old.txt"}},
        lost_copy_case{"lookup_of_the_new_name_fails", true, "docs/new.txt", std::nullopt,
                       file_rename_result::failed, {"docs/new.txt", "docs/old.txt"}},
        lost_copy_case{"lookup_of_the_source_fails", true, "docs/old.txt", std::nullopt,
                       file_rename_result::failed, {"docs/new.txt", "docs/old.txt"}},
        lost_copy_case{"large_object_copied_as_the_same", true, nullptr, fake_object_store::large_copy::kept,
                       file_rename_result::failed, {"docs/new.txt", "docs/old.txt"}},
        lost_copy_case{"large_object_copied_as_its_content", true, nullptr, fake_object_store::large_copy::plain,
                       file_rename_result::failed, {"docs/new.txt", "docs/old.txt"}},
        lost_copy_case{"large_object_copied_as_a_new_manifest", true, nullptr,
                       fake_object_store::large_copy::new_manifest, file_rename_result::failed,
                       {"docs/new.txt", "docs/old.txt"}}),
    [](const ::testing::TestParamInfo<lost_copy_case>& info) { return std::string(info.param.name); });

TEST_F(model_edits_test, both_entries_of_a_running_rename_are_busy_until_the_store_has_answered) {
    sign_in_with({"docs/report.pdf", "docs/notes.txt"});
    const int docs = folder("docs");
    const int old_file = file("docs/report.pdf");
    auto listener = listen(docs);
    // The store copies at once, but its answer waits.
    os->set_handler([this](const http_call& call) {
        // The store acts before the reply is marked as held, so both objects exist while the model
        // still waits. Other requests, such as the delete that follows, are answered at once.
        http_reply reply = store.answer(call);
        if (call.verb == PUT && !call.header("X-Copy-From").empty()) reply.mode = http_reply::held;
        return reply;
    });
    on_model([&](model& mm) { mm.file_rename(old_file, "report-old.pdf", [](file_rename_result) {}); });
    const int new_file = file("docs/report-old.pdf");
    // The copy is the last request sent so far, so its index is one below the count. It is kept
    // for releasing that reply later.
    const size_t copy = os->call_count() - 1;

    temp_dir local;
    write_file(local.file("report.pdf"), "the new report");
    std::vector<file_rename_result> renamed;
    std::vector<folder_rename_result> folder_renamed;
    // Counted after the copy went out; anything the attempts below send would raise it.
    const size_t first = os->call_count();
    // Every kind of edit is tried on the two busy entries in one go: uploads onto both names,
    // downloads, deletes, further renames, and a rename of the folder around them.
    on_model([&](model& mm) {
        mm.direct_upload(docs, "report.pdf", local.file("report.pdf"), {});
        mm.direct_upload(docs, "report-old.pdf", local.file("report.pdf"), {});
        mm.schedule_batch_download({}, {old_file, new_file});
        mm.schedule_batch_delete({}, {old_file, new_file});
        for (int f : {old_file, new_file}) mm.file_rename(f, "other.pdf", [&](file_rename_result r) { renamed.push_back(r); });
        mm.rename_folder(docs, "papers", [&](folder_rename_result r) { folder_renamed.push_back(r); });
    });
    // The raw call count is compared here, so even a listing or a lookup would be noticed.
    EXPECT_EQ(os->call_count(), first) << "nothing starts on a renaming entry";
    // A busy entry's name is not taken, so it is no "exists".
    EXPECT_EQ(renamed, (std::vector<file_rename_result>{file_rename_result::failed, file_rename_result::failed}));
    // docs/notes.txt is at rest and could move, but a folder with a rename running inside it is
    // refused as a whole.
    EXPECT_EQ(folder_renamed, std::vector<folder_rename_result>{folder_rename_result::failed});
    EXPECT_EQ(tree().file_file_state(old_file), FileState::remote) << "the snapshot keeps the entries' own states";
    EXPECT_EQ(tree().file_file_state(new_file), FileState::remote);
    // The busy states are laid over the rows when the folder is listed, while the tree keeps
    // "remote" for both entries. A snapshot written in the middle of a rename therefore holds no
    // half-finished state.
    const FilesDetail shown = m->listed_files(docs);
    for (size_t i = 0; i < shown.ids.size(); ++i) {
        // The old name shows as deleting and the new one as uploading; notes.txt, which takes no
        // part, must keep its own state.
        const FileState expected = shown.ids[i] == old_file   ? FileState::deleting
                                   : shown.ids[i] == new_file ? FileState::uploading
                                                              : FileState::remote;
        EXPECT_EQ(shown.states[i], expected) << shown.ids[i];
    }

    // Drops the messages from the start of the rename, so the comparison below sees just what the
    // answer causes.
    listener->calls.clear();
    ASSERT_TRUE(os->release(copy));
    pump();
    EXPECT_EQ(stored(), (std::set<std::string>{"docs/notes.txt", "docs/report-old.pdf"}));
    // The new row settles before the old one disappears, so the folder shows the file at every
    // moment of the rename.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"states " + id(new_file) + "=0", "delete file " + id(old_file)}));

    // Answered: the names are free again.
    on_model([&](model& mm) { mm.direct_upload(docs, "report.pdf", local.file("report.pdf"), {}); });
    // The earlier upload onto this name was refused and not queued, so it has to be asked for
    // again. Its bytes prove that the name was really released.
    EXPECT_EQ(store.containers.at(user).at("docs/report.pdf").bytes, "the new report");
}

TEST_F(model_edits_test, renames_that_are_refused_send_nothing_and_change_nothing) {
    sign_in_with({"docs/a.txt", "docs/c.txt", "pics/p.png", "busy/b.txt"});
    const int a = file("docs/a.txt"), c = file("docs/c.txt"), docs = folder("docs"), busy = folder("busy");
    // These states are set in the tree alone, without a transfer behind them, which is enough to
    // make the entries count as busy.
    tree().update_file_state(c, FileState::downloading);
    tree().update_file_state(file("busy/b.txt"), FileState::uploading);
    // Ids are never expected to disappear, so a rename that creates its target entry before it
    // checks the request would show up as a higher count.
    const int files_before = tree().file_count(), folders_before = tree().folder_count();
    const size_t first = os->call_count();

    struct file_case {
        int file;
        std::string name;
        file_rename_result expected;
    };
    // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
    // end at "x", which is a valid name. "exists" is expected only for the file's own name. The
    // downloading file fails for being busy, though its new name is free.
    const std::vector<file_case> file_cases{
        {a, "a.txt", file_rename_result::exists},     // its own name
        {c, "x.txt", file_rename_result::failed},     // a file that is downloading: no name clash
        {a, "", file_rename_result::failed},
        {a, "x/y.txt", file_rename_result::failed},
        {a, ".", file_rename_result::failed},
        {a, "..", file_rename_result::failed},
        {a, std::string("x\0y", 3), file_rename_result::failed},
        {a, "   ", file_rename_result::failed},  // white space only would show as a blank row
        {a, "\t", file_rename_result::failed},
    };
    // Each case gets its own result list, so that one answer per request is checked and a refusal
    // is still reported to the caller.
    for (const auto& fc : file_cases) {
        std::vector<file_rename_result> results;
        on_model([&](model& mm) { mm.file_rename(fc.file, fc.name, [&](file_rename_result r) { results.push_back(r); }); });
        EXPECT_EQ(results, std::vector<file_rename_result>{fc.expected}) << fc.name;
    }

    struct folder_case {
        int folder;
        std::string name;
        folder_rename_result expected;
    };
    // Id 0 is the root, which cannot be renamed. The "busy" folder holds a single file that is
    // uploading, so its rename is refused although the new name is valid and free.
    const std::vector<folder_case> folder_cases{
        {0, "root", folder_rename_result::failed},
        {docs, "", folder_rename_result::failed},
        {docs, "a/b", folder_rename_result::failed},
        {docs, "..", folder_rename_result::failed},
        {busy, "idle", folder_rename_result::failed},  // no file at rest to move
        {docs, "pics", folder_rename_result::exists},  // a visible sibling's name: nothing is copied
        {docs, "   ", folder_rename_result::failed},
        {docs, " \t ", folder_rename_result::failed},
    };
    for (const auto& fc : folder_cases) {
        std::vector<folder_rename_result> results;
        on_model([&](model& mm) { mm.rename_folder(fc.folder, fc.name, [&](folder_rename_result r) { results.push_back(r); }); });
        EXPECT_EQ(results, std::vector<folder_rename_result>{fc.expected}) << fc.name;
    }

    // Creating a folder applies the same rules to the name but has its own answer for it,
    // invalid_name, where a rename just says failed.
    for (const std::string& name : {std::string("x/y"), std::string("a\0b", 3), std::string("..")}) {
        std::vector<folder_create_result> results;
        on_model([&](model& mm) { mm.create_folder(docs, name, [&](folder_create_result r) { results.push_back(r); }); });
        EXPECT_EQ(results, std::vector<folder_create_result>{folder_create_result::invalid_name}) << name;
    }

    // A folder rename may list the folder first; nothing is copied or deleted.
    EXPECT_EQ(requests(first), std::set<std::string>{});
    // No entry may be left behind by a refused rename, not even a hidden one.
    EXPECT_EQ(tree().file_count(), files_before);
    EXPECT_EQ(tree().folder_count(), folders_before);
}

TEST_F(model_edits_test, a_folder_rename_moves_nested_files_and_each_folder_object_onto_its_counterpart) {
    // "A/x/" is the one folder object on the store. A and A/x/y exist just as prefixes of file
    // names, which makes the difference between the copies and the deletes expected below.
    sign_in_with({"A/g.txt", "A/x/", "A/x/y/f.txt", "top.txt"});
    const int old_folder = folder("A");
    auto root_listener = listen(0);
    const size_t first = os->call_count();
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(old_folder, "B", [&](folder_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<folder_rename_result>{folder_rename_result::ok});
    // A copy is tried for the object of each of the three levels, as the tree may not know which
    // of them exist. A delete follows only for A/x/, the one copy that found a source.
    EXPECT_EQ(requests(first), (std::set<std::string>{
                                   "COPY A/g.txt -> B/g.txt",
                                   "COPY A/x/y/f.txt -> B/x/y/f.txt",
                                   "DELETE A/g.txt",
                                   "DELETE A/x/y/f.txt",
                                   "COPY A/ -> B/",
                                   "COPY A/x/ -> B/x/",
                                   "COPY A/x/y/ -> B/x/y/",
                                   "DELETE A/x/",  // only the folder object that exists
                               }));
    // B/x/ is the only folder object afterwards: copying A/ and A/x/y/, which do not exist,
    // created nothing.
    EXPECT_EQ(stored(), (std::set<std::string>{"B/g.txt", "B/x/", "B/x/y/f.txt", "top.txt"}));
    // The folders in between are checked too, since each level of the old path has to be hidden
    // and each level of the new one shown, not just the top.
    for (const char* path : {"A", "A/x", "A/x/y"}) EXPECT_TRUE(tree().folder_hidden(folder(path))) << path;
    for (const char* path : {"B", "B/x", "B/x/y"}) EXPECT_FALSE(tree().folder_hidden(folder(path))) << path;
    EXPECT_EQ(tree().file_file_state(file("B/x/y/f.txt")), FileState::remote);
    // The new folder is shown to the root first, before the old one goes, so the content does not
    // vanish from view in between.
    EXPECT_EQ(root_listener->calls.front(), "insert folder " + id(folder("B")) + " B before -1");
    EXPECT_NE(std::find(root_listener->calls.begin(), root_listener->calls.end(), "delete folder " + id(old_folder)),
              root_listener->calls.end());
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// The names below `prefix` that the store holds.
std::set<std::string> below(const std::set<std::string>& names, const std::string& prefix) {
    // Comparing from position 0 is valid for names shorter than the prefix too; they simply do not
    // match. Callers pass the closing slash, so "A/" does not take in a name such as "AB/x".
    std::set<std::string> out;
    for (const auto& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0) out.insert(name);
    return out;
}

TEST_F(model_edits_test, a_folder_rename_moves_what_others_put_there_at_every_level_and_across_listing_pages) {
    sign_in_with({"A/a.txt", "A/s/b.txt", "A/s/stale.txt", "top.txt"});
    // Put by another client after this sign-in: the tree knows none of them;
    // and one it knows that the other client deleted.
    for (const char* name : {"A/n1.txt", "A/s/n2.txt", "A/s/t/n3.txt", "A/new/n4.txt", "A/new/deep/", "A/new/deep/n5.txt"})
        store.put(user, name, std::string("from elsewhere: ") + name);
    store.containers.at(user).erase("A/s/stale.txt");
    // The store's page size and the one the model asks for are both lowered, and only after the
    // sign-in. A then holds eight objects, so the rename has to go on past the first page of two
    // to find them all; one that stopped early would leave objects under the old name.
    store.page_limit = 2;
    m->set_listing_page_limit(2);
    auto root_listener = listen(0);
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<folder_rename_result>{folder_rename_result::ok});
    // Nothing may remain below the old name, neither the files the tree knew nor the ones it
    // learned of during the rename.
    EXPECT_EQ(below(stored(), "A/"), std::set<std::string>{});
    EXPECT_EQ(below(stored(), "B/"), (std::set<std::string>{"B/a.txt", "B/n1.txt", "B/s/b.txt", "B/s/n2.txt",
                                                            "B/s/t/n3.txt", "B/new/n4.txt", "B/new/deep/",
                                                            "B/new/deep/n5.txt"}));
    EXPECT_EQ(store.containers.at(user).at("B/s/t/n3.txt").bytes, "from elsewhere: A/s/t/n3.txt");
    for (const char* path : {"B/n1.txt", "B/s/t/n3.txt", "B/new/deep/n5.txt"}) {
        // These entries can come only from what the rename found on the store, so their existence
        // has to be asserted before their state is asked for.
        ASSERT_GE(file(path), 0) << path;
        EXPECT_EQ(tree().file_file_state(file(path)), FileState::remote) << path;
        // The size is compared with the bytes on the store, as the tree had no earlier entry to
        // take it from.
        EXPECT_EQ(tree().file_size(file(path)), store.containers.at(user).at(path).bytes.size()) << path;
    }
    // Not on the store, so not left behind: gone from the tree under both names.
    EXPECT_EQ(tree().file_file_state(file("A/s/stale.txt")), FileState::removed);
    EXPECT_EQ(tree().file_file_state(file("B/s/stale.txt")), FileState::removed);
    EXPECT_TRUE(tree().folder_hidden(folder("A")));
    EXPECT_NE(std::find(root_listener->calls.begin(), root_listener->calls.end(), "delete folder " + id(folder("A"))),
              root_listener->calls.end());
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_edits_test, a_folder_rename_with_a_refused_copy_fails_and_keeps_the_old_folder_with_what_stays) {
    sign_in_with({"A/a.txt", "A/s/b.txt", "A/s/c.txt"});
    answer_with([](const http_call& call) {
        // The && binds tighter than the conditional, so 403 goes only to the copy whose source is
        // A/s/b.txt; every other call gets -1 and reaches the store.
        return call.verb == PUT && call.header("X-Copy-From").find("A/s/b.txt") != std::string::npos ? 403 : -1;
    });
    auto root_listener = listen(0);
    auto s_listener = listen(folder("A/s"));
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });

    // One object left behind makes the whole rename fail, although the other two have moved and
    // are not moved back.
    EXPECT_EQ(results, std::vector<folder_rename_result>{folder_rename_result::failed});
    // Nothing is deleted whose copy failed; the rest moved.
    EXPECT_EQ(stored(), (std::set<std::string>{"A/s/b.txt", "B/a.txt", "B/s/c.txt"}));
    // All four folders hold something now: A and A/s the refused file, B and B/s the files that
    // moved. None of them may be hidden.
    for (const char* path : {"A", "A/s", "B", "B/s"}) EXPECT_FALSE(tree().folder_hidden(folder(path))) << path;
    EXPECT_EQ(tree().file_file_state(file("A/s/b.txt")), FileState::remote);
    // The entry prepared under the new name is withdrawn, while the old one goes back to remote.
    EXPECT_EQ(tree().file_file_state(file("B/s/b.txt")), FileState::removed);
    EXPECT_EQ(tree().file_file_state(file("A/a.txt")), FileState::removed);
    // The root must never have heard that A was deleted, not even for a moment before the failure
    // was known.
    EXPECT_EQ(std::find(root_listener->calls.begin(), root_listener->calls.end(), "delete folder " + id(folder("A"))),
              root_listener->calls.end());
    // The old sub-folder is told it holds what stays in it.
    const std::string stays = "listing b.txt:" + std::to_string(std::string("content of A/s/b.txt").size());
    EXPECT_NE(std::find(s_listener->calls.begin(), s_listener->calls.end(), stays), s_listener->calls.end());
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// A folder rename under an outage: copies whose answers are lost, some made
// on the store and some not, and lookups that fail themselves. Each object
// whose copy the store holds under the new name moves on; the others stay
// under the old name, as for a failed copy.
struct lost_copies_case {
    const char* name;
    std::map<std::string, bool> unanswered;  // new name -> the store made the copy
    const char* failed_lookup;               // a new name whose HEAD fails (503) once copies went, or null
    folder_rename_result result;
    // The names on the store afterwards. This can hold more than the tree shows, since a copy that
    // was made but not confirmed stays next to its source.
    std::set<std::string> stored;
    std::set<std::string> shown_in_old;  // the rows "A" shows afterwards
};

void PrintTo(const lost_copies_case& c, std::ostream* os) { *os << c.name; }

struct lost_copies_folder_test : model_edits_test, ::testing::WithParamInterface<lost_copies_case> {};

TEST_P(lost_copies_folder_test, a_folder_rename_moves_each_object_whose_unanswered_copy_the_store_holds) {
    const lost_copies_case c = GetParam();
    // "A//e.txt" has an empty level and so no row in the tree, and "A/s/" is a folder object. Both
    // have to survive lost answers just like the ordinary files.
    sign_in_with({"A/a.txt", "A/b.txt", "A/c.txt", "A/d.txt", "A//e.txt", "A/s/", "A/s/f.txt"});
    store.unanswered_copies = c.unanswered;
    // The same name serves as trigger and as target: its HEAD works until its own copy has been
    // sent, and fails from then on.
    if (c.failed_lookup) fail_lookup_after_copy(c.failed_lookup, c.failed_lookup);
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<folder_rename_result>{c.result});
    EXPECT_EQ(stored(), c.stored);
    // Each object must still carry the bytes of its source. For "B/b.txt" the first letter is cut
    // off and "/b.txt" put after "content of A", which gives "content of A/b.txt"; names still
    // under A pass the same check.
    for (const auto& [name, object] : store.containers.at(user))
        EXPECT_EQ(object.bytes, "content of A" + name.substr(1)) << name;
    const std::set<std::string> moved_files{"a.txt", "b.txt", "c.txt", "d.txt"};
    std::set<std::string> shown_in_new;
    // Both inputs are sorted sets, as set_difference requires. If A still shows c.txt and d.txt, B
    // must show a.txt and b.txt. The file e.txt is not in the list because the tree cannot show it
    // under either name.
    std::set_difference(moved_files.begin(), moved_files.end(), c.shown_in_old.begin(), c.shown_in_old.end(),
                        std::inserter(shown_in_new, shown_in_new.end()));
    // A row appears under one name only. Where the lookup of B/d.txt failed, the store holds that
    // object, yet the new folder must not show it, because the old one still does.
    EXPECT_EQ(shown_names(*m, folder("B")), shown_in_new);
    EXPECT_EQ(shown_names(*m, folder("B/s")), std::set<std::string>{"f.txt"});
    EXPECT_EQ(tree().folder_hidden(folder("A")), c.shown_in_old.empty());
    // When everything has moved, A is hidden and there are no rows to compare.
    if (!c.shown_in_old.empty()) {
        EXPECT_EQ(shown_names(*m, folder("A")), c.shown_in_old);
    }
    EXPECT_TRUE(tree().folder_hidden(folder("A/s")));
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// In the second case b.txt, e.txt and s/f.txt were copied and confirmed, so they move. The copy of
// c.txt was never made, so it stays. The copy of d.txt was made but its lookup fails, so it is
// kept under the old name and stands twice on the store. a.txt and the folder object s/ had
// ordinary answers.
INSTANTIATE_TEST_SUITE_P(
    outages, lost_copies_folder_test,
    ::testing::Values(
        lost_copies_case{"every_lost_copy_made",
                         {{"B/b.txt", true}, {"B/d.txt", true}, {"B//e.txt", true}, {"B/s/", true}, {"B/s/f.txt", true}},
                         nullptr,
                         folder_rename_result::ok,
                         {"B/a.txt", "B/b.txt", "B/c.txt", "B/d.txt", "B//e.txt", "B/s/", "B/s/f.txt"},
                         {}},
        lost_copies_case{"some_made_some_not_and_a_lookup_that_fails",
                         {{"B/b.txt", true}, {"B/c.txt", false}, {"B/d.txt", true}, {"B//e.txt", true},
                          {"B/s/f.txt", true}},
                         "B/d.txt",
                         folder_rename_result::failed,
                         {"A/c.txt", "A/d.txt", "B/a.txt", "B/b.txt", "B/d.txt", "B//e.txt", "B/s/", "B/s/f.txt"},
                         {"c.txt", "d.txt"}}),
    [](const ::testing::TestParamInfo<lost_copies_case>& info) { return std::string(info.param.name); });

// Another client filled the new name after this tree was listed: the store
// lists the name as taken, no copy is sent, and both objects stay as they
// were; the tree shows the other client's object under the new name.
TEST_F(model_edits_test, a_file_rename_onto_a_name_another_client_filled_answers_exists_and_keeps_both) {
    sign_in_with({"docs/a.txt"});
    // Put after the sign-in, so the tree has no b.txt and its own check for a taken name finds
    // nothing.
    store.put(user, "docs/b.txt", "theirs");
    const int a = file("docs/a.txt");
    auto docs_listener = listen(folder("docs"));
    const size_t first = os->call_count();
    std::vector<file_rename_result> results;

    on_model([&](model& mm) { mm.file_rename(a, "b.txt", [&](file_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<file_rename_result>{file_rename_result::exists});
    // The set holds no copy and no delete; the listing that revealed the other object is not among
    // what it names.
    EXPECT_EQ(requests(first), std::set<std::string>{});
    EXPECT_EQ(store.containers.at(user).at("docs/a.txt").bytes, "content of docs/a.txt");
    EXPECT_EQ(store.containers.at(user).at("docs/b.txt").bytes, "theirs");
    EXPECT_EQ(tree().file_file_state(a), FileState::remote);
    // The entry for the other client's file appears through the refused rename, with that file's
    // size and hash and nothing taken from a.txt.
    const int b = file("docs/b.txt");
    ASSERT_GE(b, 0);
    EXPECT_EQ(tree().file_file_state(b), FileState::remote);
    // "theirs" is six bytes long, while a.txt holds a longer text, so a mix-up of the two would be
    // seen.
    EXPECT_EQ(tree().file_size(b), 6u);
    EXPECT_EQ(tree().file_hash(b), md5_hash_of("theirs"));
    // The folder's listeners must be told about the row as well; without this message a screen
    // would go on without the file that blocked the rename.
    EXPECT_NE(std::find(docs_listener->calls.begin(), docs_listener->calls.end(),
                        "update " + id(b) + " size 6 0% state 0 thumbnail 0"),
              docs_listener->calls.end());
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_edits_test, a_folder_rename_onto_a_name_another_client_filled_fails_and_keeps_both_sides) {
    sign_in_with({"A/one.txt", "A/two.txt"});
    store.put(user, "B/one.txt", "theirs");
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<folder_rename_result>{folder_rename_result::failed});
    // A clash on one name does not stop the others: two.txt moves, one.txt stays under the old
    // name, and the rename as a whole counts as failed.
    EXPECT_EQ(stored(), (std::set<std::string>{"A/one.txt", "B/one.txt", "B/two.txt"}));
    EXPECT_EQ(store.containers.at(user).at("A/one.txt").bytes, "content of A/one.txt");
    EXPECT_EQ(store.containers.at(user).at("B/one.txt").bytes, "theirs");
    // The old folder stays with what is left; the new one shows what the store holds there.
    for (const char* path : {"A", "B"}) EXPECT_FALSE(tree().folder_hidden(folder(path))) << path;
    EXPECT_EQ(tree().file_file_state(file("A/one.txt")), FileState::remote);
    EXPECT_EQ(tree().file_file_state(file("A/two.txt")), FileState::removed);
    EXPECT_EQ(tree().file_file_state(file("B/two.txt")), FileState::remote);
    EXPECT_EQ(tree().file_file_state(file("B/one.txt")), FileState::remote);
    // The hash and the size must belong to the other client's object. If the new entry had been
    // filled in from A/one.txt, the tree would describe content that the store does not hold
    // there.
    EXPECT_EQ(tree().file_hash(file("B/one.txt")), md5_hash_of("theirs"));
    EXPECT_EQ(tree().file_size(file("B/one.txt")), 6u);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// The store holds names with an empty level that the tree cannot show; a
// folder rename moves them too, or fails and keeps the old folder shown.
struct empty_level_case {
    const char* name;
    int copy_status;  // of "A//two.txt"; -1: the store answers
    folder_rename_result result;
    std::set<std::string> stored;
};

struct empty_level_rename_test : model_edits_test, ::testing::WithParamInterface<empty_level_case> {};

TEST_P(empty_level_rename_test, a_folder_rename_moves_names_with_an_empty_level_or_fails) {
    const empty_level_case c = GetParam();
    sign_in_with({"A/one.txt", "A//two.txt", "A/sub//three.txt", "A/sub/four.txt"});
    answer_with([&](const http_call& call) {
        // The header holds the encoded container and the object name without a leading slash, and
        // the double slash has to arrive unchanged. Merged into one, it would name a different
        // object.
        return call.verb == PUT && call.header("X-Copy-From") == "ann%40example.com/A//two.txt" ? c.copy_status : -1;
    });
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<folder_rename_result>{c.result});
    EXPECT_EQ(stored(), c.stored);
    // "B//two.txt" becomes "content of A//two.txt", so this also shows that no file was mixed up
    // with one whose name differs by a slash.
    for (const auto& name : c.stored)
        EXPECT_EQ(store.containers.at(user).at(name).bytes, "content of A" + name.substr(1)) << name;
    // In the failing case one.txt and sub have moved and only an object without a row is left
    // under A. The folder must be shown even so, as hiding it would pass the move off as complete.
    EXPECT_EQ(tree().folder_hidden(folder("A")), c.result == folder_rename_result::ok);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    replies, empty_level_rename_test,
    ::testing::Values(empty_level_case{"all_moved", -1, folder_rename_result::ok,
                                       {"B//two.txt", "B/one.txt", "B/sub//three.txt", "B/sub/four.txt"}},
                      empty_level_case{"one_copy_failed", 500, folder_rename_result::failed,
                                       {"A//two.txt", "B/one.txt", "B/sub//three.txt", "B/sub/four.txt"}}),
    [](const ::testing::TestParamInfo<empty_level_case>& info) { return std::string(info.param.name); });

// Another client put objects under the new names that this tree has no
// entry for (a name with an empty level, a folder object holding bytes) or
// that the store's listing does not show yet. Every name is asked about
// before its copy: nothing is copied over another client's object. A name
// that is taken keeps the old object and fails the rename; a folder object
// already standing under the new name is kept and the old one goes.
struct taken_name_case {
    const char* name;
    std::map<std::string, std::string> theirs;  // put by the other client after the sign-in
    // False stands for a listing that lags behind: a lookup of the name finds the object while the
    // listing does not mention it yet.
    bool listed;                                // the store's listing shows theirs already
    const char* unanswered;                     // a new name whose HEAD fails (503), or null
    folder_rename_result result;
    std::set<std::string> stored;
};

void PrintTo(const taken_name_case& c, std::ostream* os) { *os << c.name; }

struct taken_name_rename_test : model_edits_test, ::testing::WithParamInterface<taken_name_case> {};

TEST_P(taken_name_rename_test, a_folder_rename_copies_over_no_object_of_another_client) {
    const taken_name_case c = GetParam();
    sign_in_with({"A/one.txt", "A//two.txt", "A/sub/", "A/sub/three.txt"});
    // These objects arrive after the sign-in, so the tree cannot know of them when the rename
    // begins.
    for (const auto& [name, bytes] : c.theirs) store.put(user, name, bytes);
    os->set_handler([&](const http_call& call) {
        const std::string unanswered = std::string("/ann%40example.com/") + (c.unanswered ? c.unanswered : "");
        // The pointer is tested first, since for a null one the string above is just the
        // container's path. The size test keeps the unsigned subtraction from wrapping.
        if (c.unanswered && call.verb == HEAD && call.url.size() > unanswered.size() &&
            call.url.compare(call.url.size() - unanswered.size(), unanswered.size(), unanswered) == 0)
            return http_reply::with_status(503);
        // The query "?format=" tells a listing from the other requests. Lookups, copies and
        // deletes go to the full store in any case, so only the listing can be out of date.
        if (c.listed || call.url.find("?format=") == std::string::npos) return store.answer(call);
        // A listing written before theirs reached it.
        auto& objects = store.containers.at(user);
        std::map<std::string, fake_object_store::object> held;
        // The objects are copied out, removed while the store writes its listing, and put back
        // before the reply is returned. The calls to at() also require that the other client's
        // objects are still there whenever a listing is asked for.
        for (const auto& entry : c.theirs) held[entry.first] = objects.at(entry.first);
        for (const auto& entry : held) objects.erase(entry.first);
        http_reply reply = store.answer(call);
        objects.insert(held.begin(), held.end());
        return reply;
    });
    std::vector<folder_rename_result> results;

    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });

    EXPECT_EQ(results, std::vector<folder_rename_result>{c.result});
    EXPECT_EQ(stored(), c.stored);
    for (const auto& [name, object] : store.containers.at(user)) {
        const auto their = c.theirs.find(name);
        // A name the other client filled must keep that client's bytes, and any other object must
        // carry its source's. Where B/sub/ was taken, "their folder" has to survive, so a copy
        // over it would be noticed even though the set of names is the same.
        const std::string expected = their != c.theirs.end() ? their->second : "content of A" + name.substr(1);
        EXPECT_EQ(object.bytes, expected) << name;
    }
    EXPECT_EQ(tree().folder_hidden(folder("A")), c.result == folder_rename_result::ok);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// The folder object is the one clash that still ends in ok: B/sub/ already stands, so A/sub/ is
// just deleted. In the other cases exactly the name in question stays under A, and the rest moves.
// A lookup answered with 503 counts as taken, for files, for empty-level names and for folder
// objects alike.
INSTANTIATE_TEST_SUITE_P(
    names, taken_name_rename_test,
    ::testing::Values(
        taken_name_case{"empty_level_name",
                        {{"B//two.txt", "theirs"}},
                        true,
                        nullptr,
                        folder_rename_result::failed,
                        {"A//two.txt", "B//two.txt", "B/one.txt", "B/sub/", "B/sub/three.txt"}},
        taken_name_case{"folder_object",
                        {{"B/sub/", "their folder"}},
                        true,
                        nullptr,
                        folder_rename_result::ok,
                        {"B//two.txt", "B/one.txt", "B/sub/", "B/sub/three.txt"}},
        taken_name_case{"file_the_listing_does_not_show_yet",
                        {{"B/one.txt", "theirs"}},
                        false,
                        nullptr,
                        folder_rename_result::failed,
                        {"A/one.txt", "B//two.txt", "B/one.txt", "B/sub/", "B/sub/three.txt"}},
        // Without the store's word a name may be taken: nothing is copied.
        taken_name_case{"empty_level_name_unanswered",
                        {},
                        true,
                        "B//two.txt",
                        folder_rename_result::failed,
                        {"A//two.txt", "B/one.txt", "B/sub/", "B/sub/three.txt"}},
        taken_name_case{"file_unanswered",
                        {},
                        true,
                        "B/one.txt",
                        folder_rename_result::failed,
                        {"A/one.txt", "B//two.txt", "B/sub/", "B/sub/three.txt"}},
        taken_name_case{"folder_object_unanswered",
                        {},
                        true,
                        "B/sub/",
                        folder_rename_result::failed,
                        {"A/sub/", "B//two.txt", "B/one.txt", "B/sub/three.txt"}}),
    [](const ::testing::TestParamInfo<taken_name_case>& info) { return std::string(info.param.name); });

// Cancel All while the rename lists the folder: the cancelled page is not
// asked for again, the rename answers failed and moves nothing.
TEST_F(model_edits_test, cancel_all_during_a_folder_renames_listing_fails_it_and_moves_nothing) {
    sign_in_with({"A/one.txt", "A/sub/two.txt"});
    // Set after the sign-in, whose own listings had to be answered; from here on listings wait.
    store.modes["list"] = http_reply::held;
    const size_t first = os->call_count();
    std::vector<folder_rename_result> results;
    on_model([&](model& mm) { mm.rename_folder(folder("A"), "B", [&](folder_rename_result r) { results.push_back(r); }); });
    // No result yet shows that the rename is waiting for the held page, so the cancel really falls
    // into the listing phase.
    ASSERT_TRUE(results.empty());

    unsigned long cancelled = 0;
    on_model([&](model& mm) { mm.cancel_networkoperations([&](unsigned long n) { cancelled = n; }); });
    // One operation is running at this point: the request for the page.
    EXPECT_EQ(cancelled, 1u);
    // The hold is lifted before the release, so that a listing asked for again would be answered
    // and the rename could go on. The checks below would then find moved objects.
    store.modes.clear();
    os->release_all();
    pump();

    EXPECT_EQ(results, std::vector<folder_rename_result>{folder_rename_result::failed});
    EXPECT_EQ(requests(first), std::set<std::string>{});
    EXPECT_EQ(stored(), (std::set<std::string>{"A/one.txt", "A/sub/two.txt"}));
    EXPECT_FALSE(tree().folder_hidden(folder("A")));
    // The new folder may never have been created or may have been hidden again; both are fine. The
    // test for a negative id comes first, so that folder_hidden is not asked about an entry that
    // does not exist.
    EXPECT_TRUE(folder("B") < 0 || tree().folder_hidden(folder("B")));
    EXPECT_EQ(tree().file_file_state(file("A/sub/two.txt")), FileState::remote);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// No sign-in happens here, so the model has no tree. The edits return without a request and
// without calling back, so a caller must not wait for a result in that state.
TEST_F(model_edits_test, without_a_tree_nothing_is_sent_and_no_result_comes) {
    bool called = false;
    on_model([&](model& mm) {
        mm.schedule_batch_delete({0}, {0});
        mm.direct_delete({0});
        mm.file_rename(0, "x", [&](file_rename_result) { called = true; });
        mm.rename_folder(1, "x", [&](folder_rename_result) { called = true; });
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(os->call_count(), 0u);
}

// A sub-folder deleted before its parent is renamed, driven through the
// services facade as the screens drive it: the new name shows what the
// store holds, and a deleted folder already under the new name stays hidden.
enum class sub_folder_gone { deleted, last_file_deleted, deleted_elsewhere };
const char* const gone_names[] = {"deleted", "last_file_deleted", "deleted_elsewhere"};
void PrintTo(sub_folder_gone gone, std::ostream* out) { *out << gone_names[static_cast<int>(gone)]; }

// Runs the whole services stack in place of the model fixture, so edits go through the facade and
// the test has to wait for them instead of pumping the model itself.
struct deleted_sub_folder_rename_test : ::testing::TestWithParam<sub_folder_gone> {
    services_stack stack;

    // Turns the object names on the store into the paths a tree would show, folder levels
    // included: "B/keep.txt" alone gives "B/" and "B/keep.txt". That makes the result comparable
    // with shown_paths.
    std::set<std::string> held() const {
        std::vector<std::string> names;
        for (const auto& entry : stack.store.containers.at(services_stack::user)) names.push_back(entry.first);
        return paths_of_names(names);
    }
    // Looks the path up inside the model by way of ask_model. A file path needs at least one
    // slash, because it is split at the last one into folder and name; a folder path is passed on
    // whole. The result stays -1 if the question could not be asked.
    int id_of(const std::string& path, bool folder) {
        int id = -1;
        EXPECT_TRUE(stack.ask_model([&](model& m) {
            const directory& tree = *m.tree();
            const size_t cut = path.rfind('/');
            id = folder ? tree.dir_from_path(path)
                        : tree.file_from_name(tree.dir_from_path(path.substr(0, cut)), path.substr(cut + 1));
            return true;
        }));
        return id;
    }
    void delete_and_settle(std::vector<int> folders, std::vector<int> files) {
        stack.services->schedule_batch_delete(std::move(folders), std::move(files));
        // An ASSERT leaves only this helper, not the test that called it, and it needs a function
        // returning void; id_of returns a value and therefore uses EXPECT.
        ASSERT_TRUE(stack.settle());
    }
};

TEST_P(deleted_sub_folder_rename_test, the_renamed_folder_shows_only_what_the_store_holds) {
    const std::vector<std::string> names = {"A/keep.txt", "A/sub/gone.txt", "B/sub/old.txt"};
    for (const auto& name : names) stack.store.put(services_stack::user, name, "content of " + name);
    // This must happen before the sign-in, which reads the snapshot and compares it with the
    // store.
    if (GetParam() == sub_folder_gone::deleted_elsewhere) {
        // Another client deleted it while the program was closed: the
        // snapshot still holds it, the sign-in's listing hides it.
        directory saved;
        seen_folders seen;
        for (const auto& name : names) saved.add_or_update_file(name, seen);
        // The snapshot is built from all three names, and the object is erased from the store
        // afterwards. The saved tree therefore knows one file more than the store holds.
        const std::vector<uint8_t> bytes = safe_file_bytes(write_snapshot(saved));
        write_file(stack.dir.path() + "/" + snapshot_file_name(services_stack::user),
                   std::string(bytes.begin(), bytes.end()));
        stack.store.containers.at(services_stack::user).erase("A/sub/gone.txt");
    }
    ASSERT_TRUE(stack.sign_in());
    // Even where the other client deleted its file, A/sub must have an entry, now hidden; without
    // one the case would not test a rename over a hidden sub-folder.
    ASSERT_GE(id_of("A/sub", true), 0);
    // A folder deleted earlier under the new name, sub-folder and all.
    delete_and_settle({id_of("B", true)}, {});
    if (GetParam() == sub_folder_gone::deleted) delete_and_settle({id_of("A/sub", true)}, {});
    if (GetParam() == sub_folder_gone::last_file_deleted) delete_and_settle({}, {id_of("A/sub/gone.txt", false)});
    // All three ways have to arrive at the same starting point, a hidden A/sub, or the rename
    // below would not be testing it.
    ASSERT_TRUE(stack.ask_model([](model& m) { return m.tree()->folder_hidden(m.tree()->dir_from_path("A/sub")); }));
    // Hidden folders can still be found by path. The id is taken before the rename, so that the
    // check at the end asks about this very entry.
    const int b_sub = id_of("B/sub", true);
    // The callback may run on another thread, hence the atomic, and it shares ownership so that a
    // late call does not write to a variable that is gone. The value -1 means that no answer has
    // come yet.
    auto result = std::make_shared<std::atomic<int>>(-1);

    stack.services->folder_rename(id_of("A", true), "B",
                                  [result](folder_rename_result r) { *result = static_cast<int>(r); });
    // The answer comes first and the settling second, so that work still going on after the
    // callback is finished before the store and the tree are compared.
    ASSERT_TRUE(stack.wait_until([&] { return result->load() >= 0; }));
    ASSERT_TRUE(stack.settle());

    EXPECT_EQ(static_cast<folder_rename_result>(result->load()), folder_rename_result::ok);
    // gone.txt and old.txt were deleted before the rename, so keep.txt is all that is left to
    // move, and no object for a sub-folder may appear.
    EXPECT_EQ(held(), (std::set<std::string>{"B/", "B/keep.txt"}));
    std::set<std::string> paths;
    bool sub_hidden = false;
    // The paths and the hidden flag are read in one question, so both describe the same moment.
    ASSERT_TRUE(stack.ask_model([&](model& m) {
        paths = shown_paths(*m.tree());
        sub_hidden = m.tree()->folder_hidden(b_sub);
        return true;
    }));
    EXPECT_EQ(paths, held());
    // Renaming A to B reuses the old B entry. Its sub-folder, deleted earlier, must not come back
    // with it, nor because A has a sub-folder of the same name.
    EXPECT_TRUE(sub_hidden);
}

INSTANTIATE_TEST_SUITE_P(ways, deleted_sub_folder_rename_test,
                         ::testing::Values(sub_folder_gone::deleted, sub_folder_gone::last_file_deleted,
                                           sub_folder_gone::deleted_elsewhere),
                         [](const ::testing::TestParamInfo<sub_folder_gone>& info) {
                             return std::string(gone_names[static_cast<int>(info.param)]);
                         });

}  // namespace
}  // namespace qv::test
