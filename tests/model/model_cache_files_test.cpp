// What the content cache holds after downloads that race with changes on the
// store, refused downloads and saves: a file shown downloaded has exactly its
// content under its content's name, and no cache file holds another's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "store_model_fixture.h"

namespace qv::test {
namespace {

// Byte i is seed + 7 * i + i / 251 cut to a char, so bytes(3, 'a') gives "aho". Steps of 7 alone
// would repeat after 256 bytes; the slow i / 251 term shifts the pattern, so bytes written at a
// wrong offset show up. Two contents of one seed share their beginning, so a changed content needs
// another seed to differ from the first byte on.
std::string bytes(size_t size, char seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 + i / 251);
    return out;
}

struct model_cache_files_test : store_model_fixture {
    // Its 40000 bytes lie between the 90000 and 20000 that replace them in the first test.
    const std::string old_bytes = bytes(40000, 'a');

    // Takes ids, not paths. The tests check states right after it returns; a held reply is what
    // leaves work for a later pump.
    void download(const std::vector<int>& folders, const std::vector<int>& files = {}) {
        on_model([&](model& mm) { mm.schedule_batch_download(folders, files); });
    }
};

TEST_F(model_cache_files_test, two_files_of_one_content_one_changed_on_the_store_each_end_with_their_own_bytes) {
    for (size_t size : {90000u, 20000u}) {  // the new content longer, then shorter
        SCOPED_TRACE(size);
        // The file holds the tree saved for this account. Without removing it and the objects, the
        // second round would start from what the first one left.
        std::filesystem::remove_all(dir.path() + "/ann@example.com.bin");
        store.containers[user].clear();
        store.put(user, "x/a.bin", old_bytes);
        store.put(user, "x/b.bin", old_bytes);
        ASSERT_EQ(sign_in(), "");
        // Changed from elsewhere after the listing.
        const std::string fresh = bytes(size, 'q');
        // The tree still lists the old hash for both files, so they share one cache file, while
        // the reply for a.bin now carries other bytes. Left in that file, they would be shown as
        // b.bin too.
        store.put(user, "x/a.bin", fresh);

        download({folder("x")});
        EXPECT_EQ(tree().file_file_state(file("x/a.bin")), FileState::downloaded);
        EXPECT_EQ(tree().file_file_state(file("x/b.bin")), FileState::downloaded);
        // The size has to follow the content that came, not the 40000 bytes of the listing.
        EXPECT_EQ(tree().file_size(file("x/a.bin")), size);
        expect_cache_matches_store();

        temp_dir out;
        on_model([&](model& mm) { mm.save_all(out.path(), {folder("x")}, {}); });
        // Compared inside EXPECT_TRUE, a mismatch prints the short message instead of two long
        // binary strings.
        EXPECT_TRUE(text_of(read_file(out.file("x/a.bin"))) == fresh) << "saved a.bin";
        EXPECT_TRUE(text_of(read_file(out.file("x/b.bin"))) == old_bytes) << "saved b.bin";
        sign_out();
    }
}

TEST_F(model_cache_files_test, a_move_onto_a_name_another_download_holds_waits_and_fetches_under_its_new_name) {
    const std::string fresh = bytes(3000, 'n');
    store.put(user, "c.bin", old_bytes);
    store.put(user, "d.bin", fresh);
    ASSERT_EQ(sign_in(), "");
    // c is still listed with the old hash, so its download starts under another cache name than
    // d's and learns from the reply that its content belongs under d's.
    store.put(user, "c.bin", fresh);  // now the content d has
    // d's download into the new content's name stays open while c's returns.
    os->set_handler([this](const http_call& call) {
        http_reply reply = store.answer(call);
        // The store has answered already; holding the reply keeps d's cache file in use until the
        // release below.
        if (call.kind == http_call::download && call.url.find("/d.bin") != std::string::npos)
            reply.mode = http_reply::held;
        return reply;
    });
    download({}, {file("d.bin")});
    // Looked up before c's download starts, while d's is the one download call there is.
    const size_t held = call_index([](const http_call& call) { return call.kind == http_call::download; });
    download({}, {file("c.bin")});
    EXPECT_EQ(tree().file_file_state(file("c.bin")), FileState::downloading) << "its move waits for d";
    // The tree takes the reported hash at once, ahead of the move, so hash and state disagree with
    // the cache until d is done.
    EXPECT_EQ(md5_hex(tree().file_hash(file("c.bin"))), store.containers[user]["c.bin"].md5);
    os->release(held);
    pump();
    EXPECT_EQ(tree().file_file_state(file("c.bin")), FileState::downloaded);
    EXPECT_EQ(tree().file_file_state(file("d.bin")), FileState::downloaded);
    expect_cache_matches_store();
}

TEST_F(model_cache_files_test, a_download_waiting_for_its_cache_file_fetches_what_a_listing_found_meanwhile) {
    store.put(user, "x/first.bin", old_bytes);
    store.put(user, "x/second.bin", old_bytes);
    ASSERT_EQ(sign_in(), "");
    store.modes["object"] = http_reply::held;
    download({folder("x")});
    // Both files have the same content and extension, hence one cache name, and one request goes
    // out for the two.
    ASSERT_EQ(os->pending_count(), 1u) << "the second waits for the cache file both share";
    const std::string fresh = bytes(7000, 'w');
    store.put(user, "x/second.bin", fresh);
    // The listing gives second.bin a new hash while it waits. When its turn comes it has to go by
    // the hash now in the tree; the cache name it was scheduled with belongs to first.bin's
    // content.
    on_model([&](model& mm) { mm.load_fresh_folder(folder("x")); });
    // Cleared before the release, since second.bin sends its own request afterwards and that one
    // would be held too.
    store.modes.clear();
    os->release_all();
    pump();
    EXPECT_EQ(tree().file_file_state(file("x/first.bin")), FileState::downloaded);
    EXPECT_EQ(tree().file_file_state(file("x/second.bin")), FileState::downloaded);
    EXPECT_EQ(md5_hex(tree().file_hash(file("x/second.bin"))), md5_hex_of(fresh));
    expect_cache_matches_store();
}

TEST_F(model_cache_files_test, a_file_already_under_the_reported_name_is_replaced_by_the_content_that_came) {
    const std::string fresh = bytes(5000, 'z');
    for (const std::string stale : {"", "left by an older version"}) {
        SCOPED_TRACE(stale);
        store.containers[user].clear();
        std::filesystem::remove_all(dir.path() + "/ann@example.com.bin");
        store.put(user, "a.txt", old_bytes);
        ASSERT_EQ(sign_in(), "");
        store.put(user, "a.txt", fresh);
        // Both names are worked out before the download, because the reply changes the hash in the
        // tree and with it the file's cache name.
        const std::string listed = cache_of("a.txt");
        const std::string reported = m->hash_path(md5_hash_of(fresh), "a.txt");
        write_file(reported, stale);

        download({}, {file("a.txt")});
        EXPECT_EQ(tree().file_file_state(file("a.txt")), FileState::downloaded);
        EXPECT_TRUE(text_of(read_file(reported)) == fresh);
        EXPECT_FALSE(file_exists(listed)) << "nothing stays under the listed content's name";
        expect_cache_matches_store();
        sign_out();
    }
}

TEST_F(model_cache_files_test, a_refused_download_leaves_no_cache_file_but_a_part_kept_for_a_resume) {
    const struct {
        const char* what;
        int status;          // 0: the object was deleted after the listing
        std::string before;  // the cache file before the download, or "-" for none
        bool kept;
    } cases[] = {
        {"forbidden", 403, "-", false},
        {"not found", 404, "-", false},
        {"server error", 500, "-", false},
        {"deleted after the listing", 0, "-", false},
        {"a part for a resume", 500, old_bytes.substr(0, 100), true},
        {"longer than the content", 403, old_bytes + "tail", false},
    };
    store.put(user, "a.bin", old_bytes);
    ASSERT_EQ(sign_in(), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cache = cache_of("a.bin");
        // Clears what the case before left, such as the kept part, so that the file found
        // afterwards comes from this case.
        std::filesystem::remove(cache);
        if (c.before != "-") write_file(cache, c.before);
        store.failures.erase("object");
        if (c.status != 0) store.failures["object"] = c.status;
        if (c.status == 0) store.containers[user].erase("a.bin");
        tree().update_file_state(file("a.bin"), FileState::remote);

        download({}, {file("a.bin")});
        EXPECT_EQ(tree().file_file_state(file("a.bin")), FileState::remote);
        EXPECT_EQ(file_exists(cache), c.kept);
        if (c.kept) {
            EXPECT_TRUE(text_of(read_file(cache)) == c.before);
        }
        // Brings back the object the deleted case erased. The content is the same, so the hash
        // listed at sign-in still holds.
        store.put(user, "a.bin", old_bytes);
    }
    store.failures.clear();
    // After six refusals the same file still downloads: none of them leaves a state or a cache
    // file that blocks it.
    download({}, {file("a.bin")});
    EXPECT_EQ(tree().file_file_state(file("a.bin")), FileState::downloaded);
    expect_cache_matches_store();
}

TEST_F(model_cache_files_test, save_copies_only_cache_files_holding_their_files_content) {
    store.put(user, "docs/good.txt", "good content");
    store.put(user, "docs/other.txt", "listed content");
    store.put(user, "docs/twin.txt", "listed content");
    ASSERT_EQ(sign_in(), "");
    download({folder("docs")});
    const std::string other = cache_of("docs/other.txt");
    // The twins share this file, so one wrong write spoils both, while good.txt has a cache file
    // of its own and must still be saved.
    write_file(other, "another version");  // as a fault of an older version left it

    temp_dir out;
    on_model([&](model& mm) { mm.save_all(out.path(), {folder("docs")}, {}); });
    EXPECT_EQ(text_of(read_file(out.file("docs/good.txt"))), "good content");
    EXPECT_FALSE(file_exists(out.file("docs/other.txt")));
    EXPECT_FALSE(file_exists(out.file("docs/twin.txt")));
    // Both rows fall back to remote, so that they can be downloaded again, and each is named in
    // the log.
    for (const char* name : {"docs/other.txt", "docs/twin.txt"}) {
        EXPECT_EQ(tree().file_file_state(file(name)), FileState::remote) << name;
        EXPECT_NE(std::find(os->logged.begin(), os->logged.end(),
                            std::string("Save skipped a file whose cached content is another version: ") + name),
                  os->logged.end());
    }
    EXPECT_FALSE(file_exists(other)) << "no cache file keeps bytes its name does not give";
    expect_cache_matches_store();
}

}  // namespace
}  // namespace qv::test
