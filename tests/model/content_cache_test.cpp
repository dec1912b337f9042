// Content-cache names, which renamed files keep their cache file, renames
// of one of two entries that share one, and the path checks of save-to-disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/content_cache.h"
#include "model/save_destination.h"
#include "store_model_fixture.h"

namespace qv::test {
namespace {

TEST(content_cache_names, hash_digits_then_point_then_upper_cased_extension) {
    const content_hash hash{1, 2};
    const std::string digits = "00000000000000020000000000000001";
    const struct {
        std::string name;
        std::string ends;
    } cases[] = {
        {"a.jpg", ".JPG"},
        {"photo.jpeg", ".JPEG"},
        {"archive.tar.gz", ".GZ"},
        {"README", "."},
        {"file.", "."},
        {".profile", ".PROFILE"},
        {"x." + std::string(64, 'e'), "." + std::string(64, 'E')},
        // Extensions that would leave the cache folder or cut the name short.
        {"x." + std::string(65, 'e'), "."},
        {"a.b/../../../evil", "."},
        {"a.b\\..\\evil", "."},
        {std::string("a.j\0pg", 6), "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content_cache_name(hash, c.name), digits + c.ends);
    }
    EXPECT_EQ(content_cache_path("/data/cache/content", {0xfedcba9876543210ull, 0x0123456789abcdefull}, "b.Png"),
              "/data/cache/content/0123456789abcdeffedcba9876543210.PNG");
}

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A downloaded file renamed stays downloaded: a new name of another cache
// extension gets the cache file carried to it, and the old name's file goes
// once no entry names it. Its content is not fetched again.
struct renamed_cache_file_test : store_model_fixture {
    size_t downloads() const {
        const auto calls = os->calls();
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [](const http_call& c) { return c.kind == http_call::download; }));
    }
    // The rows shown downloaded, each checked to hold `content` in its cache file.
    size_t downloaded_rows_holding(const std::string& content) {
        size_t shown = 0;
        for (int f = 0; f < tree().file_count(); ++f) {
            if (tree().file_file_state(f) != FileState::downloaded) continue;
            ++shown;
            SCOPED_TRACE(tree().path_from_file(f));
            const auto cached = read_file(m->hash_path(tree().file_hash(f), tree().file_name(f)));
            EXPECT_EQ(std::string(cached.begin(), cached.end()), content);
        }
        return shown;
    }
};

TEST_F(renamed_cache_file_test, a_renamed_file_stays_downloaded_with_its_cache_file_under_its_new_name) {
    const struct {
        const char* what;
        std::string from, to;
        bool shares;
    } cases[] = {
        {"same extension", "a.txt", "b.txt", true},
        {"upper-cased", "a.txt", "b.TXT", true},
        {"another extension", "a.txt", "b.doc", false},
        {"64 bytes", "a." + std::string(64, 'x'), "b." + std::string(64, 'X'), true},
        {"64 bytes to 65", "a." + std::string(64, 'x'), "b." + std::string(65, 'x'), false},
        {"65 bytes, both dropped", "a." + std::string(65, 'x'), "b." + std::string(65, 'y'), true},
        {"backslash, both dropped", "a.x\\y", "b.x\\z", true},
        {"dropped to none", "a." + std::string(65, 'x'), "b", true},
        {"an extension to none", "a.txt", "b", false},
        {"multi-byte, the same", "a.\xc3\xa9t\xc3\xa9", "b.\xc3\xa9t\xc3\xa9", true},
        {"multi-byte, not upper-cased", "a.\xc3\xa9", "b.\xc3\x89", false},
        {"66 multi-byte bytes, both dropped", "a." + repeated("\xc3\xa9", 33), "b." + repeated("\xc3\xbc", 33), true},
    };
    const auto folder_of = [](size_t k) { return "k" + std::to_string(k); };
    for (size_t k = 0; k < std::size(cases); ++k) store.put(user, folder_of(k) + "/" + cases[k].from, "bytes " + folder_of(k));
    ASSERT_EQ(sign_in(), "");
    on_model([](model& mm) { mm.schedule_batch_download({0}, {}); });
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(share_cache_file(c.from, c.to), c.shares);
        ASSERT_EQ(tree().file_file_state(file(folder_of(k) + "/" + c.from)), FileState::downloaded);
        file_rename_result result = file_rename_result::failed;
        on_model([&](model& mm) {
            mm.file_rename(file(folder_of(k) + "/" + c.from), c.to, [&](file_rename_result r) { result = r; });
        });
        ASSERT_EQ(result, file_rename_result::ok);
        const int renamed = file(folder_of(k) + "/" + c.to);
        ASSERT_GE(renamed, 0);
        EXPECT_EQ(tree().file_file_state(renamed), FileState::downloaded);
        const size_t before = downloads();
        on_model([&](model& mm) { mm.schedule_batch_download({}, {renamed}); });
        EXPECT_EQ(downloads() - before, 0u);
        const auto cached = read_file(m->hash_path(tree().file_hash(renamed), c.to));
        EXPECT_EQ(std::string(cached.begin(), cached.end()), "bytes " + folder_of(k));
        const std::string old_cache = m->hash_path(tree().file_hash(renamed), c.from);
        EXPECT_EQ(std::filesystem::exists(old_cache), c.shares) << "the old name's file goes with its entry";
    }
}

// Two downloaded large objects of one content share a cache file; one of
// them is renamed and the store copies it as a plain object, so the cache
// file goes to the copy's content name. The entries that still name the old
// one keep it: every entry shown downloaded has its file with its bytes.
TEST_F(renamed_cache_file_test, a_rename_of_one_of_two_entries_sharing_a_cache_file_leaves_each_its_file) {
    const std::string content(3 * 1048576 + 17, 'z');
    const struct {
        const char* what;
        std::vector<std::string> twins;  // the first is renamed
        bool folder;                     // its folder is renamed, not the file
        bool delete_refused;
    } cases[] = {
        {"beside", {"docs/a.bin", "docs/b.bin"}, false, false},
        {"elsewhere", {"docs/a.bin", "other/a.bin"}, false, false},
        {"in a renamed folder", {"docs/a.bin", "docs/b.bin"}, true, false},
        {"the old object's delete refused", {"docs/a.bin"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path() + "/ann@example.com.bin");
        store.containers[user].clear();
        for (const std::string& name : c.twins) store.put_large(user, name, content, false);
        ASSERT_EQ(sign_in(), "");
        on_model([](model& mm) { mm.schedule_batch_download({0}, {}); });
        for (const std::string& name : c.twins) ASSERT_EQ(tree().file_file_state(file(name)), FileState::downloaded);
        store.large_copies = fake_object_store::large_copy::plain;
        answer_with([&](const http_call& call) { return c.delete_refused && call.verb == REMOVE ? 500 : -1; });
        if (c.folder) {
            on_model([&](model& mm) { mm.rename_folder(folder("docs"), "papers", [](folder_rename_result) {}); });
        } else {
            on_model([&](model& mm) { mm.file_rename(file(c.twins[0]), "renamed.bin", [](file_rename_result) {}); });
        }
        pump();
        EXPECT_EQ(downloaded_rows_holding(content), c.twins.size() + (c.delete_refused ? 1 : 0));
        answer_with([](const http_call&) { return -1; });
        sign_out();
    }
}

// Another client changes a file after it was listed; the user renames it,
// downloads it and opens it: the new entry took the copy's content and its
// size, so the download ends whole and Open hands out the store's bytes.
TEST_F(renamed_cache_file_test, a_renamed_file_of_changed_content_downloads_and_opens_with_the_stores_bytes) {
    for (const bool folder_renamed : {false, true}) {
        SCOPED_TRACE(folder_renamed ? "folder rename" : "file rename");
        std::filesystem::remove_all(dir.path() + "/ann@example.com.bin");
        store.containers[user].clear();
        store.put(user, "docs/note.txt", "fourteen bytes");
        ASSERT_EQ(sign_in(), "");
        const std::string fresh = "nineteen bytes here";
        store.put(user, "docs/note.txt", fresh);
        if (folder_renamed)
            on_model([&](model& mm) { mm.rename_folder(folder("docs"), "papers", [](folder_rename_result) {}); });
        else
            on_model([&](model& mm) { mm.file_rename(file("docs/note.txt"), "memo.txt", [](file_rename_result) {}); });
        const std::string renamed = folder_renamed ? "papers/note.txt" : "docs/memo.txt";
        ASSERT_GE(file(renamed), 0);
        EXPECT_EQ(tree().file_size(file(renamed)), fresh.size());
        on_model([&](model& mm) { mm.schedule_batch_download({}, {file(renamed)}); });
        ASSERT_EQ(tree().file_file_state(file(renamed)), FileState::downloaded);
        std::string opened = "none";
        on_model([&](model& mm) { mm.file_path(file(renamed), [&](FileType, std::string path) { opened = path; }); });
        ASSERT_FALSE(opened.empty()) << "Open handed out no file";
        const auto bytes = read_file(opened);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), fresh);
        EXPECT_EQ(tree().file_file_state(file(renamed)), FileState::downloaded);
        sign_out();
    }
}

// A rename across cache extensions beside a twin (another entry of the same
// content and old extension) and beside an entry that names the new cache
// file already, of a file and of its folder: every entry shown downloaded
// has its cache file with its bytes, and the twin keeps its own.
TEST_F(renamed_cache_file_test, a_rename_across_extensions_carries_the_cache_file_and_leaves_twins_theirs) {
    const std::string content = "the same bytes";
    const struct {
        const char* what;
        std::vector<std::string> others;  // downloaded beside docs/a.txt
        bool folder;                      // docs is renamed, a.txt's name stays
        size_t cache_files;               // in the cache after the rename
    } cases[] = {
        {"alone", {}, false, 1},
        {"beside a twin", {"other/b.txt"}, false, 2},
        {"beside one of the new extension", {"other/c.bin"}, false, 1},
        {"in a renamed folder, with a twin", {"docs/b.txt", "other/d.txt"}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path() + "/ann@example.com.bin");
        store.containers[user].clear();
        store.put(user, "docs/a.txt", content);
        for (const std::string& name : c.others) store.put(user, name, content);
        ASSERT_EQ(sign_in(), "");
        on_model([](model& mm) { mm.schedule_batch_download({0}, {}); });
        const size_t before = downloads();
        if (c.folder)
            on_model([&](model& mm) { mm.rename_folder(folder("docs"), "papers", [](folder_rename_result) {}); });
        else
            on_model([&](model& mm) { mm.file_rename(file("docs/a.txt"), "a.bin", [](file_rename_result) {}); });
        EXPECT_EQ(tree().file_file_state(file(c.folder ? "papers/a.txt" : "docs/a.bin")), FileState::downloaded);
        EXPECT_EQ(downloaded_rows_holding(content), 1 + c.others.size());
        EXPECT_EQ(downloads(), before);
        const auto held = std::distance(std::filesystem::directory_iterator(m->cache().dir()),
                                        std::filesystem::directory_iterator());
        EXPECT_EQ(static_cast<size_t>(held), c.cache_files);
        sign_out();
    }
}

TEST(save_destination, accepts_only_plain_names_below_the_destination) {
    const struct {
        std::string relative;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {"docs/2019/a b.txt", true},
        {"docs/..hidden/.a", true},
        {"\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", true},
        {"", false},
        {"..", false},
        {"docs/../../x", false},
        {"./x", false},
        {"docs/./x", false},
        {"/etc/passwd", false},
        {"docs//x", false},
        {"docs/", false},
        {"docs\\..\\x", true},
        {"a\nb", true},
        {"a\x7f\tc", true},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable_path(c.relative));
        EXPECT_EQ(safe_relative_path(c.relative), c.safe);
        if (c.safe) {
            EXPECT_TRUE(joined_path_below("/home/u/out", c.relative));
        }
    }
    EXPECT_FALSE(joined_path_below("/home/u/out", "../x"));
    EXPECT_FALSE(joined_path_below("/home/u/out", "a/../../x"));
    EXPECT_FALSE(joined_path_below("/home/u/out", "."));
    EXPECT_FALSE(joined_path_below("", "a"));
    EXPECT_TRUE(joined_path_below("/home/u/out/", "a"));
    EXPECT_EQ(printable_path(std::string("a\n\\b\0", 5)), "a\\x0a\\x5cb\\x00");
}

}  // namespace
}  // namespace qv::test
