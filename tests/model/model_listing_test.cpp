// The folder listing: every page read, merged once all succeeded, listeners
// told, and answers for an older tree ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "model_fixture.h"

namespace qv::test {
namespace {

struct model_listing_test : model_fixture {
    const std::string user = "ann@example.com";
    int docs = -1;
    std::vector<int> files;
    int client_page_limit = 2;  // 0: the model's own default

    void SetUp() override {
        ASSERT_EQ(sign_in(), "");
        directory& tree = *m->tree();
        docs = tree.add_folder(0, "docs");
        for (const char* name : {"a", "b", "c", "d", "e"}) files.push_back(tree.add_or_update_file(docs, name, {0, 0}));
        store.put(user, "docs/a", "1", "00000000000000010000000000000002");
        store.put(user, "docs/b", "22", "00000000000000030000000000000004");
        store.put(user, "docs/c", "333");
        store.put(user, "docs/d", "4444");
        store.put(user, "docs/e", "55555");
        store.page_limit = 2;
        if (client_page_limit) m->set_listing_page_limit(client_page_limit);
        pump();
        // What the sign-in's own listing asked and logged is not the test's.
        first_call = os->call_count();
        os->logged.clear();
    }

    std::vector<http_call> listing_calls() const {
        std::vector<http_call> out;
        const auto calls = os->calls();
        for (size_t i = first_call; i < calls.size(); ++i)
            if (calls[i].url.find("?format=json") != std::string::npos) out.push_back(calls[i]);
        return out;
    }

    size_t first_call = 0;
};

TEST_F(model_listing_test, reads_every_page_and_merges_the_whole_listing) {
    auto root = listen(0);
    auto folder = listen(docs);
    on_model([&](model& mm) { mm.load_fresh_folder(0); });

    const auto calls = listing_calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::string base = std::string(storage_url) + "/ann%40example.com?format=json&limit=2";
    EXPECT_EQ(calls[0].url, base);
    EXPECT_EQ(calls[1].url, base + "&marker=docs%2Fb");
    EXPECT_EQ(calls[2].url, base + "&marker=docs%2Fd");
    EXPECT_EQ(calls[3].url, base + "&marker=docs%2Fe");  // the empty page ends it
    EXPECT_EQ(calls[0].header("X-Auth-Token"), "os-token-ann@example.com");

    const directory& tree = *m->tree();
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(tree.file_size(files[i]), i + 1) << i;
    EXPECT_EQ(tree.file_hash(files[0]), content_hash(2, 1));
    EXPECT_EQ(tree.file_hash(files[1]), content_hash(4, 3));
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing a:1 b:2 c:3 d:4 e:5"});
    EXPECT_EQ(root->calls, std::vector<std::string>{"listing docs/"});
    EXPECT_EQ(m->net_operation_count(), 0u);
    EXPECT_FALSE(m->saving());
    EXPECT_TRUE(file_exists(data_file("ann@example.com.bin")));
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), "processed"), 1);
}

TEST_F(model_listing_test, a_downloaded_file_listed_with_another_content_becomes_remote) {
    directory& tree = *m->tree();
    tree.update_file_hash(files[0], content_hash(2, 1));  // what the store lists
    tree.update_file_hash(files[1], content_hash(9, 9));  // the object changed since its download
    for (int f : {files[0], files[1]}) tree.update_file_state(f, FileState::downloaded);
    auto folder = listen(docs);
    on_model([&](model& mm) { mm.load_fresh_folder(docs); });
    EXPECT_EQ(tree.file_file_state(files[0]), FileState::downloaded);
    EXPECT_EQ(tree.file_file_state(files[1]), FileState::remote) << "its cached content is of the old object";
    EXPECT_EQ(tree.file_hash(files[1]), content_hash(4, 3));
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing a:1 b:2 c:3 d:4 e:5"});
}

TEST_F(model_listing_test, a_listing_of_a_folder_strips_its_path_and_skips_its_own_object) {
    m->set_listing_page_limit(10);
    store.page_limit = 10;
    store.put(user, "docs/", "");
    on_model([&](model& mm) { mm.load_fresh_folder(docs); });
    const auto calls = listing_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].url, std::string(storage_url) + "/ann%40example.com?format=json&limit=10&path=docs");
    EXPECT_EQ(calls[1].url,
              std::string(storage_url) + "/ann%40example.com?format=json&limit=10&marker=docs%2Fe&path=docs");
    EXPECT_EQ(m->tree()->file_size(files[4]), 5u);
}

// A store may serve fewer entries than the limit asked for (it caps any
// limit at a maximum of its own, here 2): a page short of the limit does
// not end the listing, only an empty one does.
TEST_F(model_listing_test, a_store_that_caps_the_limit_is_read_until_an_empty_page) {
    m->set_listing_page_limit(5);
    auto folder = listen(docs);
    on_model([&](model& mm) { mm.load_fresh_folder(0); });

    std::vector<std::string> urls;
    for (const auto& call : listing_calls()) urls.push_back(call.url);
    const std::string base = std::string(storage_url) + "/ann%40example.com?format=json&limit=5";
    EXPECT_EQ(urls, (std::vector<std::string>{base, base + "&marker=docs%2Fb", base + "&marker=docs%2Fd",
                                              base + "&marker=docs%2Fe"}));
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(m->tree()->file_size(files[i]), i + 1) << i;
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing a:1 b:2 c:3 d:4 e:5"});
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_listing_test, a_page_that_keeps_failing_fails_the_listing_and_opening_the_folder_lists_it_again) {
    auto root = listen(0);
    bool failing = true;
    int answered = 0;
    os->set_handler([&](const http_call& call) {
        if (call.url.find("?format=json") != std::string::npos && ++answered >= 2 && failing)
            return http_reply::with_status(500);
        return store.answer(call);
    });
    const int generation = m->tree()->generation();
    on_model([&](model& mm) { mm.load_fresh_folder(0); });

    EXPECT_EQ(answered, 5) << "the first page, then the second and three more tries of it";
    EXPECT_EQ(os->waits, (std::vector<int>{1000, 2000, 4000}));
    EXPECT_EQ(m->tree()->file_size(files[0]), 0u);
    EXPECT_EQ(m->tree()->generation(), generation);
    EXPECT_EQ(root->calls, std::vector<std::string>{"listing failed"});
    EXPECT_EQ(m->net_operation_count(), 0u);
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), "Listing of the folder \"\" failed (status 500)"), 1);

    failing = false;
    on_model([&](model& mm) { mm.list_again_if_failed(docs); });  // not the folder that failed
    EXPECT_EQ(answered, 5);
    on_model([&](model& mm) { mm.list_again_if_failed(0); });
    EXPECT_EQ(m->tree()->file_size(files[4]), 5u);
    EXPECT_EQ(root->calls.back(), "listing docs/");
    const int answered_after = answered;
    on_model([&](model& mm) { mm.list_again_if_failed(0); });  // listed since: nothing to do
    EXPECT_EQ(answered, answered_after);
}

TEST_F(model_listing_test, a_failed_page_is_tried_again_after_growing_pauses_or_as_long_as_the_store_asks) {
    auto folder = listen(docs);
    std::vector<http_reply> failures;
    for (const char* retry_after : {"120", "5", ""}) {
        http_reply busy = http_reply::with_status(503);
        if (*retry_after) busy.headers = {{"Retry-After", retry_after}};
        failures.push_back(busy);
    }
    int answered = 0;
    os->set_handler([&](const http_call& call) {
        if (call.url.find("?format=json") != std::string::npos && ++answered >= 2 && !failures.empty()) {
            http_reply reply = failures.front();
            failures.erase(failures.begin());
            return reply;
        }
        return store.answer(call);
    });
    m->set_listing_retry_pause(10);
    on_model([&](model& mm) { mm.load_fresh_folder(0); });
    // Retry-After is held at 30 s; without one the pause grows from the
    // first. (The snapshot's write pause may follow them.)
    ASSERT_GE(os->waits.size(), 3u);
    EXPECT_EQ(std::vector<int>(os->waits.begin(), os->waits.begin() + 3), (std::vector<int>{30000, 5000, 40}));
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(m->tree()->file_size(files[i]), i + 1) << i;
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing a:1 b:2 c:3 d:4 e:5"});
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// Cancel All while a listing runs ends it as failed: the page it cancelled
// (answered with status 0, as a lost connection is) is not asked for again,
// and neither is a page whose pause before a retry it fell in.
TEST_F(model_listing_test, cancel_all_ends_a_running_listing_without_asking_again) {
    for (const bool in_pause : {false, true}) {
        SCOPED_TRACE(in_pause ? "in the pause before a retry" : "while a page is asked for");
        const size_t before = listing_calls().size();
        bool busy = in_pause;
        os->set_handler([&](const http_call& call) {
            if (call.url.find("?format=json") == std::string::npos) return store.answer(call);
            if (std::exchange(busy, false)) return http_reply::with_status(503);
            http_reply reply = store.answer(call);
            reply.mode = http_reply::held;
            return reply;
        });
        auto root = listen(0);
        os->waits.clear();
        model_queue.post([this] { m->load_fresh_folder(0); });
        // Runs the queues one task at a time until the page is out or its
        // retry's pause has been asked for.
        while (in_pause ? os->waits.empty() : listing_calls().size() == before)
            ASSERT_TRUE(model_queue.run_one() || os->io.run_one() || os->gui.run_one());
        model_queue.post([this] { m->cancel_networkoperations([](unsigned long) {}); });
        model_queue.pump();
        pump();
        os->release_all();
        pump();

        EXPECT_EQ(listing_calls().size(), before + 1) << "nothing asked again";
        EXPECT_EQ(m->tree()->file_size(files[0]), 0u);
        ASSERT_FALSE(root->calls.empty());
        EXPECT_EQ(root->calls.back(), "listing failed");
        EXPECT_EQ(os->pending_count(), 0u);
        EXPECT_EQ(m->net_operation_count(), 0u);
    }
}

TEST_F(model_listing_test, a_page_that_does_not_move_past_the_marker_fails_the_listing) {
    // A store that answers every page from the start, whatever the marker.
    size_t pages = 0;
    os->set_handler([&](const http_call& call) {
        if (call.url.find("?format=json") == std::string::npos) return store.answer(call);
        if (++pages > 20) return http_reply::ok("[]");  // ends a listing that would go on for ever
        return http_reply::ok(R"([{"name":"docs/a","bytes":7,"hash":""},{"name":"docs/b","bytes":7,"hash":""}])");
    });
    auto folder = listen(docs);
    const int generation = m->tree()->generation();
    on_model([&](model& mm) { mm.load_fresh_folder(docs); });
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(m->tree()->file_size(files[0]), 0u);
    EXPECT_EQ(m->tree()->generation(), generation);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_listing_test, a_listing_answer_after_sign_out_and_a_new_sign_in_touches_nothing) {
    store.modes["list"] = http_reply::held;
    on_model([&](model& mm) { mm.load_fresh_folder(0); });
    ASSERT_EQ(listing_calls().size(), 1u);
    EXPECT_EQ(m->net_operation_count(), 1u);
    sign_out();
    store.modes.clear();
    ASSERT_EQ(sign_in("bob@example.com", "hunter2"), "");
    const directory* bobs = m->tree();
    const int generation = bobs->generation();
    auto root = listen(0);

    os->release_all();
    pump();
    size_t anns = 0;
    for (const auto& call : listing_calls()) anns += call.url.find("/ann%40example.com?") != std::string::npos;
    EXPECT_EQ(anns, 1u);  // no further page of the old tree's listing asked for
    EXPECT_EQ(m->tree(), bobs);
    EXPECT_EQ(bobs->generation(), generation);
    EXPECT_TRUE(root->calls.empty());
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_listing_test, without_a_session_only_the_start_is_logged) {
    sign_out();
    on_model([&](model& mm) { mm.load_fresh_folder(0); });  // no tree: nothing at all
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), "fetch start"), 0);
    EXPECT_TRUE(listing_calls().empty());
}

// A store whose operator lowered the listing maximum (here to 2) refuses any
// larger limit with 412, and may answer a page short of it before the end.
struct model_default_listing_test : model_listing_test {
    model_default_listing_test() { client_page_limit = 0; }
};

TEST_F(model_default_listing_test, sends_no_limit_and_reads_pages_until_an_empty_one) {
    os->set_handler([&](const http_call& call) {
        if (call.url.find("?format=json") != std::string::npos && call.url.find("limit=") != std::string::npos)
            return http_reply::with_status(412);
        return store.answer(call);
    });
    auto folder = listen(docs);
    on_model([&](model& mm) { mm.load_fresh_folder(0); });

    const auto calls = listing_calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::string base = std::string(storage_url) + "/ann%40example.com?format=json";
    EXPECT_EQ(calls[0].url, base);
    EXPECT_EQ(calls[1].url, base + "&marker=docs%2Fb");
    EXPECT_EQ(calls[2].url, base + "&marker=docs%2Fd");
    EXPECT_EQ(calls[3].url, base + "&marker=docs%2Fe");
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(m->tree()->file_size(files[i]), i + 1) << i;
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing a:1 b:2 c:3 d:4 e:5"});
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// Without a limit the next page is asked for from the last name at the end
// of a page's reply, before the page is read. A page whose end reads well
// but whose body does not fails as before: the request sent ahead is given
// up, its answer ignored, and the page is asked for again.
TEST_F(model_default_listing_test, a_page_that_fails_its_read_gives_up_the_page_asked_for_ahead) {
    bool broken = true;
    os->set_handler([&](const http_call& call) {
        if (call.url.find("?format=json") == std::string::npos) return store.answer(call);
        if (call.url.find("marker=") == std::string::npos && std::exchange(broken, false))
            return http_reply::ok(R"([{"name":"docs/a","bytes":x1},{"name":"docs/b","bytes":2,"hash":""}])");
        return store.answer(call);
    });
    auto folder = listen(docs);
    on_model([&](model& mm) { mm.load_fresh_folder(0); });

    const auto calls = listing_calls();
    const std::string base = std::string(storage_url) + "/ann%40example.com?format=json";
    std::vector<std::string> urls;
    for (const auto& call : calls) urls.push_back(call.url);
    EXPECT_EQ(urls, (std::vector<std::string>{base, base + "&marker=docs%2Fb", base, base + "&marker=docs%2Fb",
                                              base + "&marker=docs%2Fd", base + "&marker=docs%2Fe"}));
    ASSERT_FALSE(os->waits.empty());
    EXPECT_EQ(os->waits[0], 1000);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(m->tree()->file_size(files[i]), i + 1) << i;
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing a:1 b:2 c:3 d:4 e:5"});
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), "processed"), 1);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_default_listing_test, a_page_that_does_not_move_past_the_marker_asks_nothing_ahead) {
    size_t pages = 0;
    os->set_handler([&](const http_call& call) {
        if (call.url.find("?format=json") == std::string::npos) return store.answer(call);
        if (++pages > 20) return http_reply::ok("[]");
        return http_reply::ok(R"([{"name":"docs/a","bytes":7,"hash":""},{"name":"docs/b","bytes":7,"hash":""}])");
    });
    auto folder = listen(docs);
    on_model([&](model& mm) { mm.load_fresh_folder(docs); });
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(m->tree()->file_size(files[0]), 0u);
    EXPECT_EQ(folder->calls, std::vector<std::string>{"listing failed"});
    EXPECT_EQ(m->net_operation_count(), 0u);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Tells which folder's listing came, in the order they come.
class order_listener : public recording_listener {
public:
    order_listener(int folder, std::shared_ptr<std::vector<int>> told) : folder_(folder), told_(std::move(told)) {}
    void on_folder_listing(DirectoriesDetail, FilesDetail, std::vector<std::string>, std::vector<std::string>) override {
        told_->push_back(folder_);
    }

private:
    int folder_;
    std::shared_ptr<std::vector<int>> told_;
};

using model_relist_order_test = model_fixture;

// Cancel All lists every listened folder again: a folder's listing comes
// after its parent's, whatever the order the folders were opened in.
TEST_F(model_relist_order_test, every_listing_given_again_comes_after_its_parents) {
    ASSERT_EQ(sign_in(), "");
    directory& tree = *m->tree();
    const int a = tree.add_folder(0, "a");
    const int b = tree.add_folder(a, "b");
    const int c = tree.add_folder(b, "c");
    const int d = tree.add_folder(0, "d");
    const int e = tree.add_folder(d, "e");
    auto told = std::make_shared<std::vector<int>>();
    std::vector<std::shared_ptr<order_listener>> listeners;
    for (int folder : {c, e, 0, b, d, a}) {
        listeners.push_back(std::make_shared<order_listener>(folder, told));
        m->set_listener(folder, listeners.back());
    }
    on_model([](model& mm) { mm.cancel_networkoperations([](unsigned long) {}); });
    ASSERT_EQ(told->size(), 6u);
    std::map<int, size_t> place;
    for (size_t k = 0; k < told->size(); ++k) place[(*told)[k]] = k;
    for (auto [child, parent] : {std::pair{a, 0}, {b, a}, {c, b}, {d, 0}, {e, d}})
        EXPECT_LT(place[parent], place[child]) << "folder " << child;
}

}  // namespace
}  // namespace qv::test
