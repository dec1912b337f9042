// The sign-in listing and the resumption of what an earlier run left
// unfinished, over a store that answers the plain listing two names a page.
#include <algorithm>

#include "store_model_fixture.h"

namespace qv::test {
namespace {

struct model_resumption_test : store_model_fixture {
    // The first run: a tree over these objects, left with a download, a
    // delete and two uploads unfinished and saved in its snapshot.
    void leave_unfinished_run() {
        store.page_limit = 2;
        m->set_listing_page_limit(2);
        sign_in_with({"a.txt", "b.txt", "docs/c.txt", "docs/d.txt", "up/on-store.txt", "z.txt"});
        tree().update_file_state(file("a.txt"), FileState::downloading);
        tree().update_file_state(file("docs/c.txt"), FileState::deleting);
        tree().update_file_state(file("up/on-store.txt"), FileState::uploading);
        const int lost = tree().add_or_update_file(folder("up"), "lost.txt", content_hash{0, 0});
        tree().update_file_state(lost, FileState::uploading);
        tree().raise_generation();
        on_model([](model& mm) { mm.save(); });
        ASSERT_FALSE(m->saving());
    }

    // The program stops and starts again: a new model over the same data folder.
    void restart() {
        pump();
        m = std::make_unique<model>(dir.path(), os, ui, true, [this](model::task t) { model_queue.post([this, t] { t(*m); }); });
        m->set_listing_page_limit(2);
        first_call = os->call_count();
    }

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

TEST_F(model_resumption_test, every_listing_page_is_merged_then_downloads_and_deletes_resume_and_uploads_are_given_up) {
    leave_unfinished_run();
    const auto snapshot_before = read_file(data_file("ann@example.com.bin"));
    restart();

    ASSERT_EQ(sign_in(), "");

    std::vector<std::string> markers;
    for (const auto& call : calls_since_restart(plain_listing)) {
        const size_t at = call.url.find("marker=");
        markers.push_back(at == std::string::npos ? "" : percent_decode(call.url.substr(at + 7)));
    }
    EXPECT_EQ(markers, (std::vector<std::string>{"", "b.txt", "docs/d.txt", "z.txt"}));

    const auto downloads = calls_since_restart(download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].url, std::string(storage_url) + "/ann%40example.com/a.txt");
    const auto deletes = calls_since_restart(object_delete);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].url, std::string(storage_url) + "/ann%40example.com/docs/c.txt");
    EXPECT_FALSE(calls_since_restart(json_listing).empty());

    EXPECT_EQ(tree().file_file_state(file("docs/c.txt")), FileState::removed);
    // The upload that reached the store before the stop is a listed file
    // again; the one that did not is gone.
    EXPECT_EQ(tree().file_file_state(file("up/on-store.txt")), FileState::remote);
    EXPECT_EQ(tree().file_file_state(file("up/lost.txt")), FileState::removed);
    EXPECT_NE(read_file(data_file("ann@example.com.bin")), snapshot_before);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

struct unmerged_case {
    const char* name;
    bool empty_container;
};

struct unmerged_listing_test : model_resumption_test, ::testing::WithParamInterface<unmerged_case> {};

TEST_P(unmerged_listing_test, a_failed_page_or_an_empty_container_leaves_the_loaded_tree_as_it_was) {
    leave_unfinished_run();
    store.containers[user].erase("z.txt");
    if (GetParam().empty_container) store.containers[user].clear();
    int plain_pages = 0;
    os->set_handler([&](const http_call& call) {
        if (plain_listing(call) && ++plain_pages == 2) return http_reply::with_status(500);
        return store.answer(call);
    });
    restart();

    ASSERT_EQ(sign_in(), "");

    EXPECT_EQ(calls_since_restart(plain_listing).size(), GetParam().empty_container ? 1u : 2u);
    EXPECT_TRUE(calls_since_restart(download).empty());
    EXPECT_TRUE(calls_since_restart(object_delete).empty());
    EXPECT_TRUE(calls_since_restart(json_listing).empty());
    EXPECT_EQ(tree().file_file_state(file("a.txt")), FileState::downloading);
    EXPECT_EQ(tree().file_file_state(file("docs/c.txt")), FileState::deleting);
    EXPECT_EQ(tree().file_file_state(file("z.txt")), FileState::remote);  // not taken for removed
    // Interrupted uploads can never finish: they are given up when the tree
    // is loaded, before any listing.
    EXPECT_EQ(tree().file_file_state(file("up/lost.txt")), FileState::removed);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(listings, unmerged_listing_test,
                         ::testing::Values(unmerged_case{"failed_second_page", false},
                                           unmerged_case{"empty_container", true}),
                         [](const ::testing::TestParamInfo<unmerged_case>& info) { return info.param.name; });

TEST_F(model_resumption_test, a_delete_the_user_starts_while_the_listing_runs_is_not_sent_again) {
    leave_unfinished_run();
    restart();
    store.modes["list"] = http_reply::held;
    ASSERT_EQ(sign_in(), "");
    const int b = file("b.txt");

    on_model([&](model& mm) { mm.schedule_batch_delete({}, {b}); });
    while (os->pending_count() > 0) {
        os->release_all();
        pump();
    }

    std::vector<std::string> deleted;
    for (const auto& call : calls_since_restart(object_delete))
        deleted.push_back(call.url.substr(call.url.rfind("ann%40example.com/") + 18));
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"b.txt", "docs/c.txt"}));
    EXPECT_EQ(tree().file_file_state(b), FileState::removed);
}

}  // namespace
}  // namespace qv::test
