// Objects other tools of the store make: large objects assembled from
// segments (static ones listed with their manifest's MD5, dynamic ones with
// 0 bytes), empty files, and objects replaced behind a rename.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/stored_user.h"
#include "store_model_fixture.h"

namespace qv::test {
namespace {

struct model_large_objects_test : store_model_fixture {
    std::string saved_text(const temp_dir& out, const std::string& name) {
        const auto bytes = read_file(out.file(name));
        return std::string(bytes.begin(), bytes.end());
    }
    bool logged(const std::string& line) const {
        return std::find(os->logged.begin(), os->logged.end(), line) != os->logged.end();
    }
    // Saves the root; the count the save told the user, -1 when it told none.
    int save_root(const temp_dir& out) {
        int told = -1;
        on_model([&](model& mm) { mm.save_all(out.path(), {0}, {}, [&](int count) { told = count; }); });
        return told;
    }
    void download_all() {
        on_model([](model& mm) { mm.schedule_batch_download({0}, {}); });
    }
    // The program stops and starts again: a new model over the same data
    // folder signs in over the snapshot it saved.
    void restart() {
        pump();
        m = std::make_unique<model>(dir.path(), os, ui, true,
                                    [this](model::task t) { model_queue.post([this, t] { t(*m); }); });
        ASSERT_EQ(sign_in(), "");
    }
    std::vector<std::string> download_md5s() const {
        std::vector<std::string> out;
        for (const http_call& call : os->calls())
            if (call.kind == http_call::download) out.push_back(call.md5);
        return out;
    }
};

const std::string content(3 * 1048576 + 524288, 'x');

TEST_F(model_large_objects_test, a_static_large_object_is_downloaded_and_saved_byte_for_byte_again_and_again) {
    store.put_large(user, "video.bin", content, false);
    ASSERT_EQ(sign_in(), "");
    const int video = file("video.bin");
    EXPECT_EQ(tree().file_size(video), content.size());
    download_all();
    ASSERT_EQ(tree().file_file_state(video), FileState::downloaded);
    const std::string cached = m->hash_path(tree().file_hash(video), "video.bin");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        temp_dir out;
        EXPECT_EQ(save_root(out), -1);
        EXPECT_EQ(saved_text(out, "video.bin"), content);
        EXPECT_EQ(tree().file_file_state(video), FileState::downloaded);
        EXPECT_EQ(read_file(cached).size(), content.size());
    }
    EXPECT_TRUE(store.head_requests.empty());
}

TEST_F(model_large_objects_test, a_static_large_object_downloaded_before_a_restart_is_saved_after_one_head) {
    store.put_large(user, "video.bin", content, false);
    ASSERT_EQ(sign_in(), "");
    download_all();
    ASSERT_EQ(tree().file_file_state(file("video.bin")), FileState::downloaded);
    restart();
    const int video = file("video.bin");
    ASSERT_EQ(tree().file_file_state(video), FileState::downloaded);
    const std::string cached = m->hash_path(tree().file_hash(video), "video.bin");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) on_model([](model& mm) { mm.load_fresh_folder(0); });
        temp_dir out;
        EXPECT_EQ(save_root(out), -1);
        EXPECT_TRUE(saved_text(out, "video.bin") == content);
        EXPECT_EQ(tree().file_file_state(video), FileState::downloaded);
        EXPECT_EQ(read_file(cached).size(), content.size());
    }
    // Asked once, through a later listing too.
    EXPECT_EQ(store.head_requests, (std::vector<std::string>{"video.bin"}));
}

TEST_F(model_large_objects_test, a_cache_file_of_another_version_is_discarded_after_the_store_says_it_is_no_large_object) {
    sign_in_with({"a.txt"});
    download_all();
    const int a = file("a.txt");
    const std::string cached = m->hash_path(tree().file_hash(a), "a.txt");
    const std::string same_size(read_file(cached).size(), '?');
    write_file(cached, same_size);
    temp_dir out;
    EXPECT_EQ(save_root(out), 1);
    EXPECT_FALSE(file_exists(out.file("a.txt")));
    EXPECT_FALSE(file_exists(cached));
    EXPECT_EQ(tree().file_file_state(a), FileState::remote);
    EXPECT_TRUE(logged("Save skipped a file whose cached content is another version: a.txt"));
    EXPECT_EQ(store.head_requests, (std::vector<std::string>{"a.txt"}));
}

TEST_F(model_large_objects_test, a_save_whose_head_fails_or_is_cancelled_ends_with_the_file_unwritten_and_kept) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        store.head_requests.clear();
        store.failures.erase("head");
        store.modes.erase("head");
        store.put_large(user, "video.bin", content, false);
        ASSERT_EQ(sign_in(), "");
        download_all();
        restart();
        const int video = file("video.bin");
        const std::string cached = m->hash_path(tree().file_hash(video), "video.bin");
        if (cancelled)
            store.modes["head"] = http_reply::never;
        else
            store.failures["head"] = 503;
        temp_dir out;
        int told = -1;
        on_model([&](model& mm) { mm.save_all(out.path(), {0}, {}, [&](int count) { told = count; }); });
        if (cancelled) on_model([](model& mm) { mm.cancel_networkoperations([](unsigned long) {}); });
        EXPECT_EQ(told, 1);
        EXPECT_FALSE(file_exists(out.file("video.bin")));
        EXPECT_TRUE(logged("Save could not tell whether a file is a large object: video.bin"));
        // Not taken for another version: the next save may write it.
        EXPECT_EQ(read_file(cached).size(), content.size());
        EXPECT_EQ(tree().file_file_state(video), FileState::downloaded);
        sign_out();
    }
}

TEST_F(model_large_objects_test, a_known_large_object_is_downloaded_without_a_hash_to_match) {
    store.put_large(user, "slo.bin", content, false);
    store.put_large(user, "dlo.bin", content, true);
    ASSERT_EQ(sign_in(), "");
    download_all();
    ASSERT_EQ(tree().file_file_state(file("dlo.bin")), FileState::downloaded);
    ASSERT_EQ(tree().file_file_state(file("slo.bin")), FileState::downloaded);
    const size_t first = download_md5s().size();
    // Their cache files are found gone: both are downloaded again, and a
    // resume of either would send its hash as the condition, which the store
    // refuses for a large object.
    for (const char* name : {"slo.bin", "dlo.bin"}) {
        std::filesystem::remove(m->hash_path(tree().file_hash(file(name)), name));
        on_model([&](model& mm) { mm.file_path(file(name), [](FileType, std::string) {}); });
        ASSERT_EQ(tree().file_file_state(file(name)), FileState::remote);
    }
    download_all();
    const std::vector<std::string> md5s = download_md5s();
    ASSERT_EQ(md5s.size(), first + 2);
    EXPECT_EQ(md5s[first], "");
    EXPECT_EQ(md5s[first + 1], "");
    for (const char* name : {"slo.bin", "dlo.bin"}) {
        EXPECT_EQ(tree().file_file_state(file(name)), FileState::downloaded) << name;
        EXPECT_EQ(read_file(m->hash_path(tree().file_hash(file(name)), name)).size(), content.size()) << name;
    }
}

TEST_F(model_large_objects_test, a_dynamic_large_object_listed_empty_is_asked_about_once_and_downloaded_whole) {
    store.put_large(user, "a.bin", content, true);
    store.put_large(user, "b.bin", "other content", true);
    ASSERT_EQ(sign_in(), "");
    auto root = listen(0);
    const int a = file("a.bin");
    const int b = file("b.bin");
    EXPECT_EQ(tree().file_size(a), 0u);

    download_all();
    EXPECT_EQ(store.head_requests, (std::vector<std::string>{"a.bin", "b.bin"}));
    ASSERT_EQ(tree().file_file_state(a), FileState::downloaded);
    ASSERT_EQ(tree().file_file_state(b), FileState::downloaded);
    EXPECT_EQ(tree().file_size(a), content.size());
    EXPECT_EQ(tree().file_size(b), 13u);
    // Both are listed with the hash of nothing; their cache files are their own.
    EXPECT_NE(m->hash_path(tree().file_hash(a), "a.bin"), m->hash_path(tree().file_hash(b), "b.bin"));
    EXPECT_NE(std::find(root->calls.begin(), root->calls.end(),
                        "update " + id(a) + " size " + std::to_string(content.size()) + " 0% state 0 thumbnail 0"),
              root->calls.end());

    // A later listing shows them as they were found, still downloaded.
    on_model([](model& mm) { mm.load_fresh_folder(0); });
    EXPECT_EQ(tree().file_size(a), content.size());
    EXPECT_EQ(tree().file_file_state(a), FileState::downloaded);

    temp_dir out;
    EXPECT_EQ(save_root(out), -1);
    EXPECT_EQ(saved_text(out, "a.bin"), content);
    EXPECT_EQ(saved_text(out, "b.bin"), "other content");
    download_all();
    EXPECT_EQ(store.head_requests.size(), 2u);
}

TEST_F(model_large_objects_test, a_large_object_whose_download_is_short_of_its_size_stays_remote) {
    store.put_large(user, "video.bin", content, false);
    ASSERT_EQ(sign_in(), "");
    const int video = file("video.bin");
    store.containers[user]["video.bin"].bytes = "cut short";
    download_all();
    EXPECT_EQ(tree().file_file_state(video), FileState::remote);
    EXPECT_FALSE(file_exists(m->hash_path(tree().file_hash(video), "video.bin")));
}

TEST_F(model_large_objects_test, empty_files_are_saved_empty_and_asked_about_once) {
    store.put(user, "docs/empty.txt", "");
    store.put(user, "top", "");
    sign_in_with({"docs/note.txt"});
    download_all();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        temp_dir out;
        EXPECT_EQ(save_root(out), -1);
        EXPECT_EQ(saved_text(out, "docs/note.txt"), "content of docs/note.txt");
        EXPECT_TRUE(file_exists(out.file("docs/empty.txt")));
        EXPECT_EQ(saved_text(out, "docs/empty.txt"), "");
        EXPECT_EQ(saved_text(out, "top"), "");
    }
    EXPECT_EQ(store.head_requests, (std::vector<std::string>{"docs/empty.txt", "top"}));
}

TEST_F(model_large_objects_test, files_a_save_cannot_write_are_counted_told_and_logged_by_name) {
    sign_in_with({"a.txt", "b.txt", "sub/c.txt"});
    download_all();
    std::filesystem::remove(m->hash_path(tree().file_hash(file("b.txt")), "b.txt"));
    temp_dir out;
    write_file(out.file("sub"), "a file where the folder would go");
    EXPECT_EQ(save_root(out), 2);
    EXPECT_EQ(saved_text(out, "a.txt"), "content of a.txt");
    EXPECT_TRUE(logged("Save skipped a file whose cached content is missing: b.txt"));
    EXPECT_TRUE(logged("Save could not write a file: sub/c.txt"));
}

TEST_F(model_large_objects_test, an_empty_file_the_store_says_nothing_about_is_counted_unwritten) {
    store.put(user, "empty", "");
    sign_in_with({"a.txt"});
    store.failures["head"] = 503;
    temp_dir out;
    EXPECT_EQ(save_root(out), 1);
    EXPECT_FALSE(file_exists(out.file("empty")));
    EXPECT_TRUE(logged("Save could not write an empty file the store did not tell about: empty"));
}

TEST_F(model_large_objects_test, an_empty_file_the_user_uploaded_is_saved_empty) {
    sign_in_with({"docs/a.txt"});
    const int docs = folder("docs");
    temp_dir local;
    write_file(local.file("empty.txt"), "");
    write_file(local.file("full.txt"), "some bytes");
    on_model([&](model& mm) {
        mm.direct_upload(docs, "empty.txt", local.file("empty.txt"), {});
        mm.direct_upload(docs, "full.txt", local.file("full.txt"), {});
    });
    ASSERT_EQ(tree().file_file_state(file("docs/empty.txt")), FileState::downloaded);
    ASSERT_EQ(tree().file_file_state(file("docs/full.txt")), FileState::downloaded);
    temp_dir out;
    EXPECT_EQ(save_root(out), -1);
    EXPECT_EQ(saved_text(out, "docs/full.txt"), "some bytes");
    EXPECT_TRUE(file_exists(out.file("docs/empty.txt")));
    EXPECT_EQ(saved_text(out, "docs/empty.txt"), "");
}

// What the store told of a name holds while its listing says what it said
// then: another client's put under a name saved empty, still listed with 0
// bytes and the MD5 of nothing but at another time, is asked about again.
TEST_F(model_large_objects_test, an_empty_file_put_again_by_another_client_is_asked_about_again_before_a_save) {
    const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
    const std::string later = "2024-05-06T07:08:09.000000";
    enum class saved { empty, content, told };
    const struct {
        const char* what;
        std::function<void(fake_object_store&)> put;
        size_t heads;  // asked about in all
        saved second;
    } cases[] = {
        {"a dynamic large object",
         [&](fake_object_store& s) {
             s.put_large(user, "e.txt", content, true);
             s.containers[user]["e.txt"].modified = later;
         },
         2, saved::content},
        {"content the listing lags behind",
         [&](fake_object_store& s) {
             s.put(user, "e.txt", "fourteen bytes", nothing);
             s.containers[user]["e.txt"].listed_bytes = "0";
             s.containers[user]["e.txt"].modified = later;
         },
         2, saved::told},
        {"an empty object put again",
         [&](fake_object_store& s) {
             s.put(user, "e.txt", "");
             s.containers[user]["e.txt"].modified = later;
         },
         2, saved::empty},
        {"nothing changed", [](fake_object_store&) {}, 1, saved::empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.containers[user].clear();
        store.head_requests.clear();
        store.put(user, "e.txt", "");
        ASSERT_EQ(sign_in(), "");
        temp_dir first;
        ASSERT_EQ(save_root(first), -1);
        ASSERT_EQ(saved_text(first, "e.txt"), "");
        ASSERT_EQ(store.head_requests.size(), 1u);

        c.put(store);
        on_model([](model& mm) { mm.load_fresh_folder(0); });
        temp_dir out;
        const int told = save_root(out);
        EXPECT_EQ(store.head_requests.size(), c.heads);
        switch (c.second) {
            case saved::empty:
                EXPECT_EQ(told, -1);
                EXPECT_TRUE(file_exists(out.file("e.txt")));
                EXPECT_EQ(saved_text(out, "e.txt"), "");
                break;
            case saved::told:
                EXPECT_EQ(told, 1);
                EXPECT_FALSE(file_exists(out.file("e.txt")));
                EXPECT_TRUE(logged("Save could not write a file listed empty that holds content: e.txt"));
                break;
            case saved::content: {
                // Remote content is saved once downloaded, and then whole.
                EXPECT_EQ(told, -1);
                EXPECT_FALSE(file_exists(out.file("e.txt")));
                EXPECT_EQ(tree().file_size(file("e.txt")), content.size());
                download_all();
                temp_dir again;
                EXPECT_EQ(save_root(again), -1);
                EXPECT_TRUE(saved_text(again, "e.txt") == content);
                break;
            }
        }
        sign_out();
    }
}

// After a restart the tree is there before the sign-in's listing: a save
// then asks about the empty file before any listing showed it, and the first
// listing that does tells what the answer holds for.
TEST_F(model_large_objects_test, an_answer_given_before_the_first_listing_holds_only_while_that_listing_stands) {
    store.put(user, "e.txt", "");
    ASSERT_EQ(sign_in(), "");
    store.modes["list"] = http_reply::held;
    restart();
    ASSERT_GE(file("e.txt"), 0);
    temp_dir first;
    ASSERT_EQ(save_root(first), -1);
    ASSERT_EQ(saved_text(first, "e.txt"), "");
    ASSERT_EQ(store.head_requests.size(), 1u);
    store.modes.erase("list");
    os->release_all();
    pump();

    store.put_large(user, "e.txt", content, true);
    store.containers[user]["e.txt"].modified = "2024-05-06T07:08:09.000000";
    on_model([](model& mm) { mm.load_fresh_folder(0); });
    temp_dir out;
    EXPECT_EQ(save_root(out), -1);
    EXPECT_EQ(store.head_requests.size(), 2u);
    EXPECT_FALSE(file_exists(out.file("e.txt")));
    EXPECT_EQ(tree().file_size(file("e.txt")), content.size());
}

// The same across a restart: a large object the earlier session found and
// kept is asked about again once another client replaced it with an object
// listed alike but for its time.
TEST_F(model_large_objects_test, a_large_object_kept_across_a_restart_and_replaced_meanwhile_is_asked_about_again) {
    const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
    const struct {
        const char* what;
        std::string bytes;
        const char* listed_bytes;
        int told;
    } cases[] = {
        {"by an empty object", "", "", -1},
        {"by content the listing lags behind", "fourteen bytes", "0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.containers[user].clear();
        store.head_requests.clear();
        store.put_large(user, "dlo.bin", content, true);
        ASSERT_EQ(sign_in(), "");
        download_all();
        ASSERT_EQ(tree().file_file_state(file("dlo.bin")), FileState::downloaded);
        ASSERT_EQ(store.head_requests.size(), 1u);

        store.put(user, "dlo.bin", c.bytes, nothing);
        store.containers[user]["dlo.bin"].listed_bytes = c.listed_bytes;
        store.containers[user]["dlo.bin"].modified = "2024-05-06T07:08:09.000000";
        restart();
        temp_dir out;
        EXPECT_EQ(save_root(out), c.told);
        EXPECT_EQ(store.head_requests.size(), 2u);
        if (c.bytes.empty())
            EXPECT_EQ(saved_text(out, "dlo.bin"), "");
        else
            EXPECT_FALSE(file_exists(out.file("dlo.bin")));
        sign_out();
    }
}

// A listing may give 0 bytes, or a size that is no number, for an object
// that holds bytes (one overwritten a moment ago, or a store's own quirk).
TEST_F(model_large_objects_test, a_file_listed_empty_whose_object_holds_bytes_is_never_saved_empty) {
    const std::string bytes = "fourteen bytes";
    const std::string other_md5 = "0123456789abcdef0123456789abcdef";
    const struct {
        const char* name;
        const char* listed;
    } cases[] = {{"sz/zero", "0"}, {"sz/neg", "-14"}, {"sz/huge", "18446744073709551616000"}, {"sz/text", "\"14\""}};
    for (const auto& c : cases) {
        store.put(user, c.name, bytes, other_md5);
        store.containers[user][c.name].listed_bytes = c.listed;
    }
    store.put(user, "sz/empty", "");
    ASSERT_EQ(sign_in(), "");
    for (const auto& c : cases) ASSERT_EQ(tree().file_size(file(c.name)), 0u) << c.name;
    temp_dir out;
    EXPECT_EQ(save_root(out), 4);
    for (const auto& c : cases) {
        EXPECT_FALSE(file_exists(out.file(c.name))) << c.name;
        EXPECT_TRUE(logged(std::string("Save could not write a file listed empty that holds content: ") + c.name))
            << c.name;
    }
    EXPECT_EQ(saved_text(out, "sz/empty"), "");
}

// Another implementation of the store's API lists a static large object's
// manifest with the manifest's own size and the MD5 of nothing.
TEST_F(model_large_objects_test, a_static_large_object_listed_with_its_manifest_size_and_no_hash_is_downloaded_whole) {
    const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
    store.put_large(user, "slo.bin", content, false, nothing);
    store.containers[user]["slo.bin"].listed_bytes = "393";
    ASSERT_EQ(sign_in(), "");
    const int slo = file("slo.bin");
    ASSERT_EQ(tree().file_size(slo), 393u);
    download_all();
    EXPECT_EQ(store.head_requests, (std::vector<std::string>{"slo.bin"}));
    ASSERT_EQ(tree().file_file_state(slo), FileState::downloaded);
    EXPECT_EQ(tree().file_size(slo), content.size());
    EXPECT_FALSE(logged("A large object's download is not of its size (" + std::to_string(content.size()) +
                        " bytes): slo.bin"));
    temp_dir out;
    EXPECT_EQ(save_root(out), -1);
    EXPECT_TRUE(saved_text(out, "slo.bin") == content);

    // Its cache file found gone, it is fetched again by range alone, and a
    // later listing still shows it as it was found.
    std::filesystem::remove(m->hash_path(tree().file_hash(slo), "slo.bin"));
    on_model([&](model& mm) { mm.file_path(slo, [](FileType, std::string) {}); });
    on_model([](model& mm) { mm.load_fresh_folder(0); });
    EXPECT_EQ(tree().file_size(slo), content.size());
    download_all();
    EXPECT_EQ(tree().file_file_state(slo), FileState::downloaded);
    EXPECT_EQ(download_md5s().back(), "");
    EXPECT_EQ(read_file(m->hash_path(tree().file_hash(slo), "slo.bin")).size(), content.size());
    EXPECT_EQ(store.head_requests.size(), 1u);
}

// The program stops and starts again over the same data folder, the store
// unchanged: what it told about its large objects is still known.
TEST_F(model_large_objects_test, large_objects_keep_their_size_and_downloaded_state_across_a_restart) {
    const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
    store.put_large(user, "dlo.bin", content, true);
    store.put_large(user, "slo.bin", content, false, nothing);
    store.containers[user]["slo.bin"].listed_bytes = "787";
    store.put_large(user, "static.bin", content, false);
    ASSERT_EQ(sign_in(), "");
    download_all();
    const std::vector<std::string> names = {"dlo.bin", "slo.bin", "static.bin"};
    for (const std::string& name : names) ASSERT_EQ(tree().file_file_state(file(name)), FileState::downloaded) << name;
    const size_t heads = store.head_requests.size();
    const size_t downloads = download_md5s().size();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        restart();
        for (const std::string& name : names) {
            EXPECT_EQ(tree().file_size(file(name)), content.size()) << name;
            EXPECT_EQ(tree().file_file_state(file(name)), FileState::downloaded) << name;
        }
        temp_dir out;
        EXPECT_EQ(save_root(out), -1);
        for (const std::string& name : names) EXPECT_TRUE(saved_text(out, name) == content) << name;
    }
    EXPECT_EQ(store.head_requests.size(), heads);
    EXPECT_EQ(download_md5s().size(), downloads);

    // Put again by another tool: listed alike but for its time, it is
    // another object, asked about and fetched again.
    const std::string again(2 * 1048576, 'y');
    store.put_large(user, "dlo.bin", again, true);
    store.containers[user]["dlo.bin"].modified = "2020-01-02T03:04:05.000000";
    restart();
    const int dlo = file("dlo.bin");
    EXPECT_EQ(tree().file_size(dlo), 0u);
    EXPECT_EQ(tree().file_file_state(dlo), FileState::remote);
    EXPECT_EQ(tree().file_file_state(file("static.bin")), FileState::downloaded);
    download_all();
    EXPECT_EQ(store.head_requests.size(), heads + 1);
    EXPECT_EQ(tree().file_size(dlo), again.size());
    EXPECT_EQ(tree().file_file_state(dlo), FileState::downloaded);
    temp_dir out;
    EXPECT_EQ(save_root(out), -1);
    EXPECT_TRUE(saved_text(out, "dlo.bin") == again);

    // Signing out forgets them with the snapshot.
    sign_out();
    EXPECT_FALSE(file_exists(dir.file("ann@example.com.large")));
}

TEST_F(model_large_objects_test, a_damaged_file_of_large_objects_is_ignored_and_nothing_else_is_lost) {
    store.put_large(user, "dlo.bin", content, true);
    sign_in_with({"a.txt"});
    download_all();
    ASSERT_EQ(tree().file_file_state(file("dlo.bin")), FileState::downloaded);
    pump();
    const std::string kept = dir.file("ann@example.com.large");
    auto bytes = read_file(kept);
    ASSERT_GT(bytes.size(), 40u);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        if (cut)
            bytes.resize(bytes.size() / 2);
        else
            bytes[bytes.size() / 2] ^= 0x55;
        write_file(kept, std::string(bytes.begin(), bytes.end()));
        restart();
        EXPECT_EQ(tree().file_file_state(file("a.txt")), FileState::downloaded);
        // As a first sign-in found it: asked about again by the next download.
        EXPECT_EQ(tree().file_size(file("dlo.bin")), 0u);
        download_all();
        EXPECT_EQ(tree().file_file_state(file("dlo.bin")), FileState::downloaded);
        pump();
        bytes = read_file(kept);
    }
}

TEST_F(model_large_objects_test, a_rename_of_an_object_replaced_meanwhile_takes_the_copied_hash_and_is_remote) {
    sign_in_with({"docs/old.txt"});
    download_all();
    const int old_file = file("docs/old.txt");
    ASSERT_EQ(tree().file_file_state(old_file), FileState::downloaded);
    store.put(user, "docs/old.txt", "replaced by another tool");
    on_model([&](model& mm) { mm.file_rename(old_file, "new.txt", [](file_rename_result) {}); });
    const int new_file = file("docs/new.txt");
    ASSERT_GE(new_file, 0);
    EXPECT_EQ(md5_hex(tree().file_hash(new_file)), store.containers[user]["docs/new.txt"].md5);
    EXPECT_EQ(tree().file_file_state(new_file), FileState::remote);
    download_all();
    EXPECT_EQ(tree().file_file_state(new_file), FileState::downloaded);
    const auto bytes = read_file(m->hash_path(tree().file_hash(new_file), "new.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "replaced by another tool");
}

// Put again by another tool after its download, a large object copied as a
// plain object of the new content is remote under its new name.
TEST_F(model_large_objects_test, a_large_object_replaced_before_its_rename_is_remote_under_the_new_name) {
    store.put_large(user, "docs/dlo.bin", content, true);
    ASSERT_EQ(sign_in(), "");
    download_all();
    ASSERT_EQ(tree().file_file_state(file("docs/dlo.bin")), FileState::downloaded);
    const std::string again(2 * 1048576, 'y');
    store.put_large(user, "docs/dlo.bin", again, true);
    store.large_copies = fake_object_store::large_copy::plain;
    on_model([&](model& mm) { mm.file_rename(file("docs/dlo.bin"), "new.bin", [](file_rename_result) {}); });
    const int renamed = file("docs/new.bin");
    ASSERT_GE(renamed, 0);
    EXPECT_EQ(tree().file_file_state(renamed), FileState::remote);
    EXPECT_EQ(md5_hex(tree().file_hash(renamed)), store.containers[user]["docs/new.bin"].md5);
    download_all();
    EXPECT_EQ(tree().file_file_state(renamed), FileState::downloaded);
    EXPECT_TRUE(read_file(m->hash_path(tree().file_hash(renamed), "new.bin")).size() == again.size());
}

// A large object the client renames by a server-side copy, as each store
// copies one: downloaded whole under the new name, and still so after the
// copy's first listing; a later change of the listing makes it a file to ask
// about again.
TEST_F(model_large_objects_test, a_large_object_renamed_by_the_client_is_downloaded_whole_and_stays_so) {
    const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
    const struct {
        const char* store;
        fake_object_store::large_copy copies;
        bool dynamic;
        const char* listed_bytes;  // the original's, when not as the fake lists it
    } cases[] = {
        {"swift, dynamic: a plain copy", fake_object_store::large_copy::plain, true, ""},
        {"radosgw, static: a new 0-byte manifest", fake_object_store::large_copy::new_manifest, false, "570"},
        {"radosgw, dynamic: a new 0-byte manifest", fake_object_store::large_copy::new_manifest, true, ""},
    };
    // Each in a folder of its own, so that nothing asks about it before its rename.
    const auto path = [](size_t k, const char* name) { return "k" + std::to_string(k) + "/" + name; };
    for (size_t k = 0; k < std::size(cases); ++k) {
        store.put_large(user, path(k, "big.bin"), content, cases[k].dynamic, nothing);
        store.containers[user][path(k, "big.bin")].listed_bytes = cases[k].listed_bytes;
    }
    ASSERT_EQ(sign_in(), "");
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.store);
        const std::string new_path = path(k, "big renamed.bin");
        store.large_copies = c.copies;
        on_model([&](model& mm) {
            mm.file_rename(file(path(k, "big.bin")), "big renamed.bin", [](file_rename_result) {});
        });
        const int renamed = file(new_path);
        ASSERT_GE(renamed, 0);
        const int folder_id = folder(path(k, "").substr(0, 2));
        const auto asked = [&] { return std::count(store.head_requests.begin(), store.head_requests.end(), new_path); };
        const auto download_folder = [&] { on_model([&](model& mm) { mm.schedule_batch_download({folder_id}, {}); }); };
        const auto list_folder = [&] { on_model([&](model& mm) { mm.load_fresh_folder(folder_id); }); };
        download_folder();
        ASSERT_EQ(tree().file_file_state(renamed), FileState::downloaded);
        EXPECT_EQ(tree().file_size(renamed), content.size());
        EXPECT_TRUE(read_file(m->hash_path(tree().file_hash(renamed), "big renamed.bin")).size() == content.size());

        list_folder();
        EXPECT_EQ(tree().file_file_state(renamed), FileState::downloaded);
        EXPECT_EQ(tree().file_size(renamed), content.size());
        temp_dir out;
        int told = -1;
        on_model([&](model& mm) { mm.save_all(out.path(), {folder_id}, {}, [&](int count) { told = count; }); });
        EXPECT_EQ(told, -1);
        EXPECT_TRUE(saved_text(out, new_path) == content);
        EXPECT_EQ(asked(), 1);

        if (c.copies == fake_object_store::large_copy::new_manifest) {
            store.containers[user][new_path].modified = "2031-01-01T00:00:00.000000";
            list_folder();
            EXPECT_EQ(tree().file_size(renamed), 0u);
            download_folder();
            EXPECT_EQ(asked(), 2);
            EXPECT_EQ(tree().file_size(renamed), content.size());
        }
    }
}


// A large object downloaded before its rename, renamed as a file or with its
// folder, by a store that copies it as a plain object of its content or as a
// new manifest, and the program started again before or after the rename:
// the new name shows it downloaded with its size, its content is not
// fetched again, and the cache holds no file of the old name.
struct renamed_large_case {
    const char* name;
    fake_object_store::large_copy copies;
    bool folder;         // renamed with its folder, not as a file
    bool restart_first;  // a restart between the download and the rename
};

void PrintTo(const renamed_large_case& c, std::ostream* os) { *os << c.name; }

struct renamed_large_object_test : model_large_objects_test, ::testing::WithParamInterface<renamed_large_case> {
    std::set<std::string> cache_files() const {
        std::set<std::string> out;
        const std::string content_dir = std::filesystem::path(m->hash_path({1, 1}, "x")).parent_path().string();
        for (const auto& entry : std::filesystem::directory_iterator(content_dir))
            out.insert(entry.path().filename().string());
        return out;
    }
};

TEST_P(renamed_large_object_test, keeps_its_size_and_download_under_the_new_name) {
    const renamed_large_case c = GetParam();
    store.put_large(user, "docs/dlo.bin", content, true);
    store.put_large(user, "docs/slo.bin", content, false);
    ASSERT_EQ(sign_in(), "");
    download_all();
    const std::vector<std::string> names = {"dlo.bin", "slo.bin"};
    for (const std::string& name : names) ASSERT_EQ(tree().file_file_state(file("docs/" + name)), FileState::downloaded);
    const size_t downloads = download_md5s().size();
    if (c.restart_first) restart();

    store.large_copies = c.copies;
    std::vector<std::string> renamed;
    if (c.folder) {
        folder_rename_result result = folder_rename_result::failed;
        on_model([&](model& mm) { mm.rename_folder(folder("docs"), "papers", [&](folder_rename_result r) { result = r; }); });
        ASSERT_EQ(result, folder_rename_result::ok);
        for (const std::string& name : names) renamed.push_back("papers/" + name);
    } else {
        for (const std::string& name : names) {
            file_rename_result result = file_rename_result::failed;
            on_model([&](model& mm) {
                mm.file_rename(file("docs/" + name), "renamed " + name, [&](file_rename_result r) { result = r; });
            });
            ASSERT_EQ(result, file_rename_result::ok) << name;
            renamed.push_back("docs/renamed " + name);
        }
    }
    // A copy is an object of its own time.
    for (const std::string& path : renamed) store.containers[user][path].modified = "2024-05-06T07:08:09.000000";
    pump();
    const auto shown_downloaded = [&](const char* when) {
        SCOPED_TRACE(when);
        std::set<std::string> expected;
        for (const std::string& path : renamed) {
            const int f = file(path);
            ASSERT_GE(f, 0) << path;
            EXPECT_EQ(tree().file_file_state(f), FileState::downloaded) << path;
            EXPECT_EQ(tree().file_size(f), content.size()) << path;
            const std::string cached = m->hash_path(tree().file_hash(f), tree().file_name(f));
            EXPECT_TRUE(read_file(cached).size() == content.size()) << path;
            expected.insert(std::filesystem::path(cached).filename().string());
        }
        EXPECT_EQ(cache_files(), expected);
    };
    shown_downloaded("renamed");
    // The sign-in's listing is the copies' first.
    restart();
    shown_downloaded("started again");
    on_model([&](model& mm) { mm.load_fresh_folder(folder(c.folder ? "papers" : "docs")); });
    shown_downloaded("listed again");
    restart();
    shown_downloaded("started once more");

    download_all();
    EXPECT_EQ(download_md5s().size(), downloads);
    temp_dir out;
    EXPECT_EQ(save_root(out), -1);
    for (const std::string& path : renamed) EXPECT_TRUE(saved_text(out, path) == content) << path;
}

INSTANTIATE_TEST_SUITE_P(
    stores, renamed_large_object_test,
    ::testing::Values(
        renamed_large_case{"file_copied_plain", fake_object_store::large_copy::plain, false, false},
        renamed_large_case{"file_copied_plain_after_a_restart", fake_object_store::large_copy::plain, false, true},
        renamed_large_case{"file_copied_as_a_manifest", fake_object_store::large_copy::new_manifest, false, false},
        renamed_large_case{"file_copied_as_a_manifest_after_a_restart", fake_object_store::large_copy::new_manifest,
                           false, true},
        renamed_large_case{"folder_copied_plain", fake_object_store::large_copy::plain, true, false},
        renamed_large_case{"folder_copied_plain_after_a_restart", fake_object_store::large_copy::plain, true, true},
        renamed_large_case{"folder_copied_as_a_manifest", fake_object_store::large_copy::new_manifest, true, false},
        renamed_large_case{"folder_copied_as_a_manifest_after_a_restart",
                           fake_object_store::large_copy::new_manifest, true, true}),
    [](const ::testing::TestParamInfo<renamed_large_case>& info) { return std::string(info.param.name); });

// The program closes right after a rename of a downloaded file: the close
// answers once the move has ended on the store (for a large object the store
// copies as a plain object, after the cache file's check and move), and the
// snapshot written by then is what the next start shows, whether its sign-in
// listing comes or fails. A move the close's bound cuts off (the old
// object's delete unanswered) is shown as the store holds it: both names.
struct closed_after_rename_case {
    const char* name;
    bool large;            // a dynamic large object, copied as a plain object
    bool during_check;     // closed while the cache file's MD5 is taken, else before the copy's answer
    bool delete_answered;  // else the close's bound passes first
};

void PrintTo(const closed_after_rename_case& c, std::ostream* os) { *os << c.name; }

struct closed_after_rename_test : model_large_objects_test,
                                  ::testing::WithParamInterface<closed_after_rename_case> {
    bool shown(const std::string& path) {
        const int f = file(path);
        return f >= 0 && tree().file_file_state(f) != FileState::removed;
    }
};

TEST_P(closed_after_rename_test, the_next_start_shows_what_the_store_holds) {
    const closed_after_rename_case c = GetParam();
    for (const bool listing_fails : {false, true}) {
        SCOPED_TRACE(listing_fails ? "the next start's listing fails" : "the next start lists");
        const std::string prefix = listing_fails ? "E/" : "D/";
        store.failures.erase("list");
        if (c.large)
            store.put_large(user, prefix + "big.bin", content, true);
        else
            store.put(user, prefix + "big.bin", content);
        // Signed in over a listing that shows it.
        if (listing_fails) {
            restart();
        } else {
            ASSERT_EQ(sign_in(), "");
        }
        download_all();
        ASSERT_EQ(tree().file_file_state(file(prefix + "big.bin")), FileState::downloaded);
        store.large_copies = fake_object_store::large_copy::plain;
        answer_with(
            [&](const http_call& call) {
                return !c.delete_answered && is_delete_of(call, prefix + "big.bin") ? 204 : -1;
            },
            http_reply::held);

        // The cache file's digest is still being taken when the close comes.
        os->hold_digests(c.during_check);
        const int old_file = file(prefix + "big.bin");
        model_queue.post([this, old_file] { m->file_rename(old_file, "big2.bin", [](file_rename_result) {}); });
        model_queue.run_one();
        if (c.during_check) {
            pump();
            ASSERT_EQ(store.containers[user].count(prefix + "big2.bin"), 1u) << "not copied yet";
        }
        const std::string snapshot = data_file(snapshot_file_name(user));
        bool closed = false;
        bool old_stored_then = false;
        std::vector<uint8_t> written_then;
        m->close([&] {
            closed = true;
            old_stored_then = store.containers[user].count(prefix + "big.bin") != 0;
            written_then = read_file(snapshot);
        });
        pump();
        os->hold_digests(false);
        EXPECT_EQ(os->end_held_digests(), c.during_check ? 1u : 0u);
        pump();
        if (c.delete_answered) {
            ASSERT_TRUE(closed);
            EXPECT_FALSE(old_stored_then) << "answered before the old object's delete";
            EXPECT_EQ(read_file(snapshot), written_then) << "the tree was written after the close answered";
        } else {
            EXPECT_FALSE(closed) << "answered before the old object's delete";
        }

        // The program has ended; its next start.
        if (listing_fails) store.failures["list"] = 503;
        restart();
        EXPECT_EQ(shown(prefix + "big.bin"), !c.delete_answered) << "the old name";
        const int renamed = file(prefix + "big2.bin");
        ASSERT_GE(renamed, 0);
        EXPECT_EQ(tree().file_file_state(renamed), FileState::downloaded);
        EXPECT_TRUE(read_file(m->hash_path(tree().file_hash(renamed), "big2.bin")) ==
                    std::vector<uint8_t>(content.begin(), content.end()));
        store.serve(*os);
    }
}

// A sign-out drops the tree of a move the close waits for: the move's
// completions are ignored from then on, and the close answers once the
// sign-out's writes have landed.
TEST_F(model_large_objects_test, a_close_waiting_for_a_move_answers_once_a_sign_out_dropped_its_tree) {
    sign_in_with({"D/a.txt"});
    answer_with([](const http_call& call) { return is_delete_of(call, "D/a.txt") ? 204 : -1; }, http_reply::held);
    on_model([&](model& mm) { mm.file_rename(file("D/a.txt"), "b.txt", [](file_rename_result) {}); });
    bool closed = false;
    m->close([&] { closed = true; });
    pump();
    ASSERT_FALSE(closed) << "the move's delete is not answered yet";
    sign_out();
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(
    closes, closed_after_rename_test,
    ::testing::Values(closed_after_rename_case{"large_object_closed_during_its_check", true, true, true},
                      closed_after_rename_case{"large_object_closed_at_once", true, false, true},
                      closed_after_rename_case{"plain_object_closed_at_once", false, false, true},
                      closed_after_rename_case{"large_object_whose_delete_the_close_cuts_off", true, true, false},
                      closed_after_rename_case{"plain_object_whose_delete_the_close_cuts_off", false, false,
                                               false}),
    [](const ::testing::TestParamInfo<closed_after_rename_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
