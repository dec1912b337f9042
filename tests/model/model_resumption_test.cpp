// The sign-in listing and the resumption of what an earlier run left
// unfinished, over a store that answers the listing two objects a page.
#include <algorithm>
#include <filesystem>

#include "store_model_fixture.h"
#include "tree_snapshot.h"

namespace qv::test {
namespace {

// Plays two runs of the program over one store and one data folder. leave_unfinished_run() saves a
// snapshot with work in progress, restart() replaces the model, and the next sign_in() loads that
// snapshot and lists the container. calls_since_restart() then shows what the second run asked
// for.
struct model_resumption_test : store_model_fixture {
    // The first run: a tree over these objects, left with a download, a
    // delete and two uploads unfinished and saved in its snapshot.
    void leave_unfinished_run() {
        store.page_limit = 2;
        m->set_listing_page_limit(2);
        sign_in_with({"a.txt", "b.txt", "docs/c.txt", "docs/d.txt", "up/on-store.txt", "z.txt"});
        // The states are set straight on the tree and no request is sent, so the store still holds
        // what the interrupted work was about: a.txt to fetch and docs/c.txt to delete.
        tree().update_file_state(file("a.txt"), FileState::downloading);
        tree().update_file_state(file("docs/c.txt"), FileState::deleting);
        tree().update_file_state(file("up/on-store.txt"), FileState::uploading);
        // The two uploads differ in how far they came: up/on-store.txt is also an object on the
        // store, lost.txt exists in the tree alone. The listing of the next run can tell them
        // apart.
        const int lost = tree().add_or_update_file(folder("up"), "lost.txt", content_hash{0, 0});
        tree().update_file_state(lost, FileState::uploading);
        on_model([](model& mm) { mm.save(); });
        // The snapshot has to be complete before restart(), or the second run would load an older
        // state.
        ASSERT_FALSE(m->saving());
    }

    // The program stops and starts again: a new model over the same data folder.
    void restart() {
        // Queued tasks look up m when they run, not when they are posted. Emptying the queues
        // first keeps work of the old model from running on the new one.
        pump();
        m = std::make_unique<model>(dir.path(), os, ui, true, [this](model::task t) { model_queue.post([this, t] { t(*m); }); });
        // The limit belongs to the model, so the new one needs it again before it signs in.
        m->set_listing_page_limit(2);
        // Taken last, so that the requests of the first run are left out of calls_since_restart().
        first_call = os->call_count();
    }

    // Filters a copy of the recorded calls from first_call on, in the order they were made. Before
    // the first restart() first_call is 0 and the calls of the whole test are searched.
    std::vector<http_call> calls_since_restart(const std::function<bool(const http_call&)>& match) const {
        std::vector<http_call> out;
        const auto calls = os->calls();
        for (size_t i = first_call; i < calls.size(); ++i)
            if (match(calls[i])) out.push_back(calls[i]);
        return out;
    }
    static bool plain_listing(const http_call& c) { return c.url.find("?format=plain") != std::string::npos; }
    static bool json_listing(const http_call& c) { return c.url.find("?format=json") != std::string::npos; }
    static bool download(const http_call& c) { return c.kind == http_call::download; }
    static bool object_delete(const http_call& c) { return c.verb == REMOVE; }

    size_t first_call = 0;
};

// The store serves 2 entries a page whatever limit is asked (here 5): the
// sign-in's listing reads on to an empty page, so every object is in the
// tree and no file of the last run is taken for gone.
TEST_F(model_resumption_test, a_sign_in_over_a_store_that_caps_the_limit_lists_every_object) {
    const std::vector<std::string> names = {"a.txt", "b.txt", "docs/c.txt", "docs/d.txt", "z.txt"};
    // Five objects at two a page come as a.txt and b.txt, docs/c.txt and docs/d.txt, z.txt alone,
    // then an empty page. All of the filled pages are shorter than the limit of 5, so taking a
    // short page for the end would stop after b.txt.
    store.page_limit = 2;
    m->set_listing_page_limit(5);
    sign_in_with(names);
    for (const auto& name : names) {
        // Checked first because a name the tree doesn't know gives a negative id, which must not
        // be used to ask for a state.
        ASSERT_GE(file(name), 0) << name;
        EXPECT_EQ(tree().file_file_state(file(name)), FileState::remote) << name;
    }
    // The second sign-in merges into a tree that already holds the files. Here a listing that
    // stopped early would do more harm than in the first: the files it missed would turn from
    // remote to removed.
    restart();
    m->set_listing_page_limit(5);
    ASSERT_EQ(sign_in(), "");
    for (const auto& name : names) EXPECT_EQ(tree().file_file_state(file(name)), FileState::remote) << name;
}

TEST_F(model_resumption_test, every_listing_page_is_merged_then_downloads_and_deletes_resume_and_uploads_are_given_up) {
    leave_unfinished_run();
    // Kept to show at the end that the second run wrote its result back to the snapshot.
    const auto snapshot_before = read_file(data_file("ann@example.com.bin"));
    restart();

    ASSERT_EQ(sign_in(), "");

    // The container is read once, as JSON: the sign-in's listing is the root's.
    EXPECT_TRUE(calls_since_restart(plain_listing).empty());
    std::vector<std::string> markers;
    for (const auto& call : calls_since_restart(json_listing)) {
        const size_t at = call.url.find("marker=");
        // The marker is the last parameter of these URLs, so the rest of the text after "marker=",
        // 7 characters, is its value. The first page has none and is noted as an empty string.
        markers.push_back(at == std::string::npos ? "" : percent_decode(call.url.substr(at + 7)));
    }
    // Six objects fill three pages of two, and each marker is the last name of the page before.
    // z.txt ends the third page, and the empty page after it ends the listing.
    EXPECT_EQ(markers, (std::vector<std::string>{"", "b.txt", "docs/d.txt", "z.txt"}));

    const auto downloads = calls_since_restart(download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].url, std::string(storage_url) + "/ann%40example.com/a.txt");
    const auto deletes = calls_since_restart(object_delete);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].url, std::string(storage_url) + "/ann%40example.com/docs/c.txt");

    // The delete was sent again and answered, so the file has moved on from deleting to removed.
    EXPECT_EQ(tree().file_file_state(file("docs/c.txt")), FileState::removed);
    // The upload that reached the store before the stop is a listed file
    // again; the one that did not is gone.
    EXPECT_EQ(tree().file_file_state(file("up/on-store.txt")), FileState::remote);
    EXPECT_EQ(tree().file_file_state(file("up/lost.txt")), FileState::removed);
    EXPECT_NE(read_file(data_file("ann@example.com.bin")), snapshot_before);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_resumption_test, a_failed_page_leaves_the_loaded_tree_as_it_was_but_restarts_its_downloads) {
    leave_unfinished_run();
    // Gone from the store but still in the snapshot. Merging an incomplete listing would mark it
    // removed, which makes it the file that shows whether a merge took place.
    store.containers[user].erase("z.txt");
    int pages = 0;
    os->set_handler([&](const http_call& call) {
        // The first page is answered and everything from the second on fails. That makes five
        // listing calls: page one, page two and three more tries of page two.
        if (json_listing(call) && ++pages >= 2) return http_reply::with_status(500);
        return store.answer(call);
    });
    restart();

    ASSERT_EQ(sign_in(), "");

    // A failing page is tried three times more.
    EXPECT_EQ(calls_since_restart(json_listing).size(), 5u);
    // No file stays downloading with nothing fetching it.
    const auto downloads = calls_since_restart(download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].url, std::string(storage_url) + "/ann%40example.com/a.txt");
    EXPECT_EQ(tree().file_file_state(file("a.txt")), FileState::downloaded);
    // Unlike the download, the interrupted delete waits for a listing that succeeds. Its file
    // stays in deleting, so a later listing can still take it up.
    EXPECT_TRUE(calls_since_restart(object_delete).empty());
    EXPECT_EQ(tree().file_file_state(file("docs/c.txt")), FileState::deleting);
    EXPECT_EQ(tree().file_file_state(file("z.txt")), FileState::remote);  // not taken for removed
    // Interrupted uploads can never finish: they are given up when the tree
    // is loaded, before any listing.
    EXPECT_EQ(tree().file_file_state(file("up/lost.txt")), FileState::removed);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_resumption_test, a_container_emptied_from_elsewhere_leaves_the_root_alone) {
    leave_unfinished_run();
    store.containers[user].clear();
    restart();
    auto root = listen(0);

    ASSERT_EQ(sign_in(), "");

    // The first page is empty and was answered well, so the listing is complete after one request.
    // This is a success with nothing in it, not a failure, and the merge goes ahead.
    EXPECT_EQ(calls_since_restart(json_listing).size(), 1u);
    EXPECT_TRUE(calls_since_restart(download).empty());
    EXPECT_TRUE(calls_since_restart(object_delete).empty());
    // Removed files keep their entries in the tree, so the two counts can be compared: everything
    // the tree knows is now marked removed, lost.txt included.
    EXPECT_EQ(tree().file_ids_with_state(FileState::removed).size(), static_cast<size_t>(tree().file_count()));
    // Starts at 1 because folder 0 is the root, which must not be hidden along with the emptied
    // folders.
    for (int f = 1; f < tree().folder_count(); ++f) EXPECT_TRUE(tree().folder_hidden(f)) << tree().path_from_dir(f);
    ASSERT_FALSE(root->calls.empty());
    EXPECT_EQ(root->calls.back(), "listing");
    // The snapshot holds the emptied tree.
    const auto bytes = read_file(data_file("ann@example.com.bin"));
    const auto loaded = read_snapshot(bytes.data(), bytes.size() - 32);  // without the safe file's digest
    EXPECT_EQ(loaded->file_ids_with_state(FileState::removed).size(), static_cast<size_t>(loaded->file_count()));
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// The reproduction: a download fails, the program starts again and its
// sign-in listing fails or finds the container empty.
TEST_F(model_resumption_test, a_failed_download_is_not_downloading_after_the_next_sign_in) {
    // A download_status of 0 is a connection that was lost before any status came. With emptied
    // set the listing succeeds and finds nothing, otherwise it fails with status 500.
    const struct {
        const char* name;
        int download_status;
        bool emptied;
    } cases[] = {
        {"404, listing fails", 404, false},
        {"500, listing fails", 500, false},
        {"cut off, listing fails", 0, false},
        {"404, container emptied", 404, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model and the store carry over from one case to the next, so each case empties the
        // container and fills it again.
        store.containers[user].clear();
        sign_in_with({"a.txt", "b.txt"});
        const int a = file("a.txt");
        on_model([&](model& mm) { mm.set_listing_page_limit(0); });
        // The handler outlives the loop's scope.
        auto restarted = std::make_shared<bool>(false);
        // Captures the case and the flag by value, so the handler owns what it reads. The listing
        // fails once *restarted is true, and not at all in the emptied case.
        answer_with([c, restarted](const http_call& call) {
            if (download(call)) return c.download_status;
            return json_listing(call) && !c.emptied && *restarted ? 500 : -1;
        });
        on_model([&](model& mm) { mm.schedule_batch_download({}, {a}); });
        // The failed download has put the file back to remote already in the first run, so the
        // restart has no download to resume.
        ASSERT_EQ(tree().file_file_state(a), FileState::remote);

        // Emptied after the download has failed, so that the second run is the one to find the
        // container empty.
        if (c.emptied) store.containers[user].clear();
        *restarted = true;
        restart();
        ASSERT_EQ(sign_in(), "");
        EXPECT_EQ(tree().file_file_state(a), c.emptied ? FileState::removed : FileState::remote);
        if (c.emptied) continue;
        // The file must still be open to a new download. The single call counted below is this
        // one, which also shows that the sign-in started none by itself.
        on_model([&](model& mm) { mm.schedule_batch_download({}, {a}); });
        EXPECT_EQ(calls_since_restart(download).size(), 1u) << "Download sends its request";
        EXPECT_EQ(m->net_operation_count(), 0u);
    }
}

TEST_F(model_resumption_test, a_failed_sign_in_listing_is_told_to_the_root_and_opening_it_again_resumes) {
    leave_unfinished_run();
    restart();
    bool failing = true;
    os->set_handler([&](const http_call& call) {
        if (json_listing(call) && failing) return http_reply::with_status(503);
        return store.answer(call);
    });
    // Attached before the sign-in, so that the listener is there when the sign-in's own listing
    // fails.
    auto root = listen(0);
    ASSERT_EQ(sign_in(), "");
    ASSERT_FALSE(root->calls.empty());
    EXPECT_EQ(root->calls.front(), "listing failed");
    // The first page and three more tries of it; no page was ever answered, so no marker was
    // reached.
    EXPECT_EQ(calls_since_restart(json_listing).size(), 4u);
    EXPECT_EQ(calls_since_restart(download).size(), 1u) << "the interrupted download starts all the same";
    const auto logged_error = std::find(os->logged.begin(), os->logged.end(), "Listing of the folder \"\" failed (status 503)");
    EXPECT_NE(logged_error, os->logged.end());

    failing = false;
    // Opening the root again repeats the failed listing, and this time it succeeds and resumes
    // what was waiting for it. The delete of docs/c.txt goes out, while a.txt was fetched after
    // the failed listing and is not asked for twice.
    on_model([&](model& mm) { mm.list_again_if_failed(0); });
    EXPECT_EQ(calls_since_restart(download).size(), 1u) << "the listing's resumption does not download it again";
    EXPECT_EQ(tree().file_file_state(file("docs/c.txt")), FileState::removed);
    // Searched for among all the calls rather than expected last, since the delete that follows
    // the listing may tell the root more.
    EXPECT_NE(std::find(root->calls.begin(), root->calls.end(), "listing docs/ up/ a.txt:16 b.txt:16 z.txt:16"),
              root->calls.end())
        << ::testing::PrintToString(root->calls);
}

TEST_F(model_resumption_test, a_sign_in_page_that_does_not_move_past_the_marker_leaves_the_loaded_tree_alone) {
    leave_unfinished_run();
    restart();
    // Every page from the start, whatever the marker: only a.txt and b.txt
    // would ever be listed, and everything after them taken for removed.
    size_t pages = 0;
    os->set_handler([&](const http_call& call) {
        if (!json_listing(call)) return store.answer(call);
        if (++pages > 20) return http_reply::ok("[]");
        return http_reply::ok(R"([{"name":"a.txt","bytes":1,"hash":""},{"name":"b.txt","bytes":1,"hash":""}])");
    });
    ASSERT_EQ(sign_in(), "");
    // The second page begins with a.txt, which is not past the marker b.txt, so the listing fails
    // there. Asking the same page again would not help, and no third request is made.
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(tree().file_file_state(file("z.txt")), FileState::remote);
    EXPECT_EQ(calls_since_restart(download).size(), 1u);  // a failed listing, but the download runs
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_resumption_test, a_delete_the_user_starts_while_the_listing_runs_is_not_sent_again) {
    leave_unfinished_run();
    restart();
    // Holds back the listing's answers, so the user's delete below falls between the sign-in and
    // the merge.
    store.modes["list"] = http_reply::held;
    ASSERT_EQ(sign_in(), "");
    const int b = file("b.txt");

    // When the merge comes, b.txt and docs/c.txt may both be marked as being deleted, but just
    // docs/c.txt is left over from the earlier run. Resuming b.txt as well would send its delete
    // twice.
    on_model([&](model& mm) { mm.schedule_batch_delete({}, {b}); });
    // Every released page leads to a request for the next, which is held in turn, so one release
    // is not enough.
    while (os->pending_count() > 0) {
        os->release_all();
        pump();
    }

    std::vector<std::string> deleted;
    // Keeps the path behind "ann%40example.com/", which is 18 characters long.
    for (const auto& call : calls_since_restart(object_delete))
        deleted.push_back(call.url.substr(call.url.rfind("ann%40example.com/") + 18));
    std::sort(deleted.begin(), deleted.end());
    // Compared as a sorted list and not as a set, so a delete sent twice would show, while the
    // order of the two doesn't matter.
    EXPECT_EQ(deleted, (std::vector<std::string>{"b.txt", "docs/c.txt"}));
    EXPECT_EQ(tree().file_file_state(b), FileState::removed);
}

TEST_F(model_resumption_test, a_name_holding_a_line_break_survives_the_sign_in_listing_which_reads_the_container_once) {
    // The name with the line feed ends the first page, so the next page starts from it.
    store.page_limit = 2;
    m->set_listing_page_limit(2);
    // In name order the first page is a.txt and this name, the second docs/z.txt and e.txt, the
    // third empty. The line feed therefore has to survive twice, in the listing's reply and as the
    // marker of the next request.
    const std::string broken = "docs/report\nfinal.txt";
    store.put(user, "a.txt", "a");
    store.put(user, broken, "twelve bytes", "0000000000000001000000000000000f");
    store.put(user, "docs/z.txt", "zz");
    store.put(user, "e.txt", "eee");
    auto root = listen(0);
    ASSERT_EQ(sign_in(), "");

    const int report = tree().file_from_name(folder("docs"), "report\nfinal.txt");
    ASSERT_GE(report, 0);
    EXPECT_EQ(tree().file_file_state(report), FileState::remote);
    EXPECT_EQ(tree().file_size(report), 12u);
    // The stored hash has 1 in its first half and f, that is 15, in its second; content_hash takes
    // the second half first.
    EXPECT_EQ(tree().file_hash(report), content_hash(15, 1));
    for (const char* path : {"a.txt", "docs/z.txt", "e.txt"}) {
        ASSERT_GE(file(path), 0) << path;
        EXPECT_EQ(tree().file_file_state(file(path)), FileState::remote) << path;
    }
    EXPECT_EQ(tree().file_size(file("e.txt")), 3u);
    EXPECT_EQ(tree().file_count(), 4) << "no phantom file for either half of the broken name";
    EXPECT_EQ(folder("docs/report"), -1);

    size_t listings = 0;
    for (const auto& call : os->calls()) {
        // A plain listing gives one name a line, so this name would arrive as two.
        EXPECT_EQ(call.url.find("?format=plain"), std::string::npos);
        listings += call.url.find("?format=json") != std::string::npos;
    }
    EXPECT_EQ(listings, 3u) << "two pages and the empty one that ends the listing";
    ASSERT_FALSE(root->calls.empty());
    EXPECT_EQ(root->calls.back(), "listing docs/ a.txt:1 e.txt:3");
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_resumption_test, names_the_client_creates_may_not_hold_a_line_break) {
    sign_in_with({"docs/a.txt"});
    const int docs = folder("docs");
    const int a = file("docs/a.txt");
    temp_dir local;
    write_file(local.file("x"), "x");
    // Counted after the sign-in, whose own requests and tree entries must not be taken for those
    // of the refused names.
    const size_t calls_before = os->call_count();
    const int files_before = tree().file_count(), folders_before = tree().folder_count();

    for (const std::string name : {"line\nfeed", "carriage\rreturn", "both\r\n"}) {
        SCOPED_TRACE(name);
        std::vector<int> answers;
        // The upload is given no callback and is judged by the unchanged counts at the end. The
        // other three answer in the order they were asked, which the comparison below relies on.
        on_model([&](model& mm) {
            mm.create_folder(docs, name, [&](folder_create_result r) { answers.push_back(static_cast<int>(r)); });
            mm.file_rename(a, name, [&](file_rename_result r) { answers.push_back(static_cast<int>(r)); });
            mm.rename_folder(docs, name, [&](folder_rename_result r) { answers.push_back(static_cast<int>(r)); });
            mm.direct_upload(docs, name, local.file("x"), {});
        });
        EXPECT_EQ(answers, (std::vector<int>{static_cast<int>(folder_create_result::invalid_name),
                                             static_cast<int>(file_rename_result::failed),
                                             static_cast<int>(folder_rename_result::failed)}));
    }
    // A local folder tree whose names hold one uploads nothing of that path.
    std::filesystem::create_directories(local.file("tree/bad\nname"));
    // f.txt has a plain name itself; what rules it out is the folder above it. ok\r.txt is the
    // opposite case, a bad file name in a good folder.
    write_file(local.file("tree/bad\nname/f.txt"), "f");
    write_file(local.file("tree/ok\r.txt"), "f");
    on_model([&](model& mm) { mm.upload_all(docs, local.file("tree"), {"bad\nname", "ok\r.txt"}, {"bad\nname"}); });

    // The names are refused before any request is made, and the tree gets no entry that would have
    // to be taken back.
    EXPECT_EQ(os->call_count(), calls_before);
    EXPECT_EQ(tree().file_count(), files_before);
    EXPECT_EQ(tree().folder_count(), folders_before);
    EXPECT_EQ(stored(), (std::set<std::string>{"docs/a.txt"}));
}

TEST_F(model_resumption_test, every_listened_folder_learns_what_the_sign_in_merge_changed) {
    leave_unfinished_run();
    // Both files are in the snapshot the second run loads but no longer on the store, so the merge
    // has something to change in docs and in up.
    store.containers[user].erase("docs/d.txt");
    store.containers[user].erase("up/on-store.txt");
    restart();
    store.modes["list"] = http_reply::held;
    ASSERT_EQ(sign_in(), "");
    // Folders opened while the listing runs.
    auto docs = listen(folder("docs"));
    // The folder ids can be looked up before the listing is answered because the tree was already
    // loaded from the snapshot.
    auto up = listen(folder("up"));
    auto root = listen(0);
    while (os->pending_count() > 0) {
        os->release_all();
        pump();
    }

    EXPECT_EQ(tree().file_file_state(file("docs/d.txt")), FileState::removed);
    // d.txt is gone from the store; c.txt, being deleted again, is still shown.
    EXPECT_NE(std::find(docs->calls.begin(), docs->calls.end(), "listing c.txt:21"), docs->calls.end())
        << ::testing::PrintToString(docs->calls);
    // Nothing is left to show in up: on-store.txt is gone from the store and lost.txt was given up
    // when the tree was loaded.
    EXPECT_NE(std::find(up->calls.begin(), up->calls.end(), "listing"), up->calls.end())
        << ::testing::PrintToString(up->calls);
    ASSERT_FALSE(root->calls.empty());
    // With no file left in it, up is no longer shown in the root either. The last call counts
    // here, as an earlier one may still have named it.
    EXPECT_EQ(root->calls.back().find("up/"), std::string::npos) << root->calls.back();
}

TEST_F(model_resumption_test, a_folder_holding_an_upload_started_during_the_listing_stays_shown) {
    leave_unfinished_run();
    store.containers[user].erase("docs/c.txt");
    store.containers[user].erase("docs/d.txt");  // no listed name passes through docs any more
    restart();
    store.modes["list"] = http_reply::held;
    ASSERT_EQ(sign_in(), "");
    const int docs = folder("docs");
    temp_dir local;
    write_file(local.file("new.txt"), "new");
    // The upload runs on, and its object is not on the store yet.
    os->set_handler([&](const http_call& call) {
        // An upload that never gets its reply stays in progress through the whole merge.
        return call.kind == http_call::upload ? http_reply::never_reply() : store.answer(call);
    });
    on_model([&](model& mm) { mm.direct_upload(docs, "new.txt", local.file("new.txt"), {}); });
    // Releases the listing's pages by their index and stops after a round that released none.
    // Waiting for pending_count() to reach 0, as other tests do, could not work with an upload
    // that stays unanswered.
    for (bool released = true; released;) {
        released = false;
        const auto calls = os->calls();
        for (size_t i = first_call; i < calls.size(); ++i)
            if (json_listing(calls[i])) released |= os->release(i);
        pump();
    }

    EXPECT_EQ(tree().file_file_state(file("docs/new.txt")), FileState::uploading);
    // The listing names nothing under docs, which would hide the folder, but the running upload
    // needs it to stay visible. The merge still marks docs/d.txt as removed, so the folder was not
    // simply passed over.
    EXPECT_FALSE(tree().folder_hidden(docs));
    EXPECT_EQ(tree().file_file_state(file("docs/d.txt")), FileState::removed);
}

}  // namespace
}  // namespace qv::test
