// Queries of the tree cache: listings, expansion, lookups and paths.
#include "directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// A file with a size, a known hash and a state, added the way a listing would.
int add_file(directory& d, int folder, const std::string& name, int64_t size, FileState state = FileState::remote) {
    int id = d.add_or_update_file(folder, name, {0, 0});
    d.update_file_size(id, size);
    d.update_file_hash(id, {static_cast<uint64_t>(id) + 1, 0x55});
    d.update_file_state(id, state);
    return id;
}

std::vector<std::string> listed_file_names(const directory& d, int folder) {
    return d.file_names(d.list_file_columns(folder).name_ids);
}

std::vector<std::string> listed_folder_names(const directory& d, int folder) {
    return d.dir_names(d.list_directory_columns(folder).name_ids);
}

TEST(directory, new_tree_holds_only_the_root) {
    directory d;
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.generation(), 0);
    EXPECT_TRUE(d.list_directory_columns(0).ids.empty());
    EXPECT_TRUE(d.list_file_columns(0).ids.empty());
    EXPECT_EQ(d.folder_name(0), "");
    EXPECT_EQ(d.path_from_dir(0), "");
    EXPECT_TRUE(d.path_from_folder(0).empty());
    EXPECT_EQ(d.dir_from_name(0, ""), 0);
    EXPECT_EQ(d.parent_folder(0), 0);
}

TEST(directory, listings_come_in_unsigned_byte_order_of_names) {
    directory d;
    const std::vector<std::string> names = {"b", "ab", "a", "B", "a b", "9", "\xc3\xa9t\xc3\xa9", "A", "~"};
    for (const std::string& n : names) {
        d.add_folder(0, n);
        add_file(d, 0, n, 1);
    }
    const std::vector<std::string> sorted = {"9", "A", "B", "a", "a b", "ab", "b", "~", "\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(listed_folder_names(d, 0), sorted);
    EXPECT_EQ(listed_file_names(d, 0), sorted);
    FilesDetail files = d.list_file_columns(0);
    ASSERT_EQ(files.ids.size(), sorted.size());
    for (size_t i = 0; i < files.ids.size(); ++i) {
        EXPECT_EQ(d.file_name(files.ids[i]), sorted[i]);
        EXPECT_EQ(files.sizes[i], 1u);
        EXPECT_EQ(files.states[i], FileState::remote);
    }
}

TEST(directory, file_listing_keeps_what_a_user_should_see) {
    struct row {
        const char* name;
        int64_t size;
        FileState state;
        bool listed;
    };
    const row rows[] = {
        {"big-removed", 10, FileState::removed, false},
        {"uploading-empty", 0, FileState::uploading, true},
        {"empty-remote", 0, FileState::remote, true},
        {"", 0, FileState::remote, false},
        {"failed", 3, FileState::failed, true},
        {"deleting", 3, FileState::deleting, true},
    };
    directory d;
    int folder = d.add_folder(0, "f");
    std::vector<std::string> expected;
    for (const row& r : rows) {
        add_file(d, folder, r.name, r.size, r.state);
        if (r.listed) expected.push_back(r.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed_file_names(d, folder), expected);
    EXPECT_TRUE(d.list_file_columns(-1).ids.empty());
    EXPECT_TRUE(d.list_file_columns(d.folder_count()).ids.empty());
    // The record queries drop zero-length files whatever their name.
    std::vector<std::string> records;
    for (const file_info& f : d.list_files(folder)) records.push_back(f.name);
    EXPECT_EQ(records, (std::vector<std::string>{"deleting", "failed", "uploading-empty"}));
}

// The rows with shared names are the listing's rows: the same files in the
// same order with the same columns, whether the folder's files were added in
// name order or not, and the names read from the shared table.
TEST(directory, shared_file_rows_are_the_file_listing_with_names_read_in_place) {
    struct added {
        std::vector<std::string> names;
        std::vector<std::string> listed;
    };
    const added cases[] = {
        {{"a", "b", "c.jpg", "d"}, {"a", "b", "c.jpg", "d"}},           // as a listing adds them
        {{"d", "a", "c.jpg", "b"}, {"a", "b", "c.jpg", "d"}},           // out of order
        {{"b", "", "a", "removed", "c.jpg"}, {"a", "b", "c.jpg"}},      // with rows the listing drops
    };
    for (const added& c : cases) {
        directory d;
        const int folder = d.add_folder(0, "f");
        for (const std::string& name : c.names) {
            const int id = add_file(d, folder, name, name.empty() ? 0 : 3);
            if (name == "removed") d.update_file_state(id, FileState::removed);
            if (name == "c.jpg") {
                d.update_file_percentage(id, 40);
                d.set_thumbnail(id, {0x89, 0x50});
            }
        }
        const FilesDetail files = d.list_file_columns(folder);
        const shared_files_detail rows = d.list_file_rows(folder);
        EXPECT_EQ(rows.ids, files.ids);
        EXPECT_EQ(rows.name_ids, files.name_ids);
        EXPECT_EQ(rows.sizes, files.sizes);
        EXPECT_EQ(rows.percentages, files.percentages);
        EXPECT_EQ(rows.states, files.states);
        ASSERT_TRUE(rows.names);
        std::vector<std::string> read;
        for (int name_id : rows.name_ids) read.emplace_back(rows.names->name(name_id));
        EXPECT_EQ(read, c.listed);
        EXPECT_EQ(listed_file_names(d, folder), c.listed);
        ASSERT_EQ(rows.thumbnails.size(), 1u);
        EXPECT_EQ(rows.thumbnails[0].first, d.file_from_name(folder, "c.jpg"));
        EXPECT_EQ(rows.thumbnails[0].second, (std::vector<uint8_t>{0x89, 0x50}));
        for (size_t row = 0; row < files.ids.size(); ++row)
            EXPECT_EQ(files.thumbnails[row].empty(), files.ids[row] != rows.thumbnails[0].first);
    }
}

// A table handed out stays as it was while the tree adds names.
TEST(directory, shared_name_table_does_not_see_later_names) {
    directory d;
    add_file(d, 0, "a", 1);
    const shared_files_detail rows = d.list_file_rows(0);
    const int held = rows.names->size();
    add_file(d, 0, "b", 1);
    EXPECT_EQ(rows.names->size(), held);
    EXPECT_EQ(rows.names->name(rows.name_ids[0]), "a");
    EXPECT_EQ(listed_file_names(d, 0), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(d.list_file_rows(-1).ids.empty());
    EXPECT_TRUE(d.list_file_rows(-1).names);
}

TEST(directory, hidden_folders_are_not_listed_but_are_found_by_name) {
    directory d;
    int a = d.add_folder(0, "a");
    int b = d.add_folder(0, "b");
    d.hide_folder(a);
    EXPECT_EQ(listed_folder_names(d, 0), (std::vector<std::string>{"b"}));
    EXPECT_EQ(d.dir_from_name(0, "a"), a);
    EXPECT_EQ(d.dir_from_name(0, "b"), b);
    EXPECT_EQ(d.dir_from_name(0, "c"), -1);
    EXPECT_EQ(d.dir_from_name(99, "a"), -1);
}

TEST(directory, folder_empty_counts_what_the_listing_shows) {
    directory d;
    int only_empty_file = d.add_folder(0, "z");
    add_file(d, only_empty_file, "empty.txt", 0);
    int only_removed = d.add_folder(0, "r");
    add_file(d, only_removed, "gone", 5, FileState::removed);
    int nameless = d.add_folder(0, "n");
    add_file(d, nameless, "", 0);
    int with_folder = d.add_folder(0, "w");
    d.add_folder(with_folder, "inner");
    int with_hidden = d.add_folder(0, "h");
    d.hide_folder(d.add_folder(with_hidden, "inner"));

    EXPECT_FALSE(d.folder_empty(only_empty_file));  // it still shows empty.txt
    EXPECT_TRUE(d.folder_empty(only_removed));
    EXPECT_TRUE(d.folder_empty(nameless));
    EXPECT_FALSE(d.folder_empty(with_folder));
    EXPECT_TRUE(d.folder_empty(with_hidden));
}

class expand_test : public ::testing::Test {
protected:
    // root: r0; a: fa1, fa2(size 0); a/b: fb; a/h (hidden): fh; c: fc
    void SetUp() override {
        a = d.add_folder(0, "a");
        b = d.add_folder(a, "b");
        h = d.add_folder(a, "h");
        c = d.add_folder(0, "c");
        d.hide_folder(h);
        r0 = add_file(d, 0, "r0", 1);
        fa1 = add_file(d, a, "fa1", 1);
        fa2 = add_file(d, a, "fa2", 0);
        fb = add_file(d, b, "fb", 1);
        fh = add_file(d, h, "fh", 1);
        fc = add_file(d, c, "fc", 1);
    }
    std::function<bool(int)> sized = [this](int f) { return d.file_size(f) != 0; };
    directory d;
    int a, b, h, c, r0, fa1, fa2, fb, fh, fc;
};

TEST_F(expand_test, selection_expands_through_visible_folders_once) {
    struct expansion {
        std::vector<int> folders, files, want_files, want_folders;
    };
    const expansion cases[] = {
        {{a}, {fa1}, {fa1, fb}, {a, b}},
        {{0, a}, {}, {r0, fa1, fb, fc}, {0, a, b, c}},
        {{h}, {}, {fh}, {h}},  // a hidden folder given directly is still walked
        {{}, {fa2, fc}, {fc}, {a, c}},  // fa2 fails the filter, its folder is still listed
    };
    for (const expansion& e : cases) {
        int before = d.generation();
        expand_result r = d.expand(e.folders, e.files, sized);
        EXPECT_EQ(r.files, e.want_files);
        EXPECT_EQ(r.folders, e.want_folders);
        EXPECT_EQ(d.generation(), before);  // a query
    }
}

TEST_F(expand_test, nothing_passing_gives_two_empty_lists_and_keeps_generation) {
    int before = d.generation();
    expand_result r = d.expand({0}, {fa1}, [](int) { return false; });
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.folders.empty());
    EXPECT_EQ(d.generation(), before);
}

TEST_F(expand_test, listings_follow_appends_and_setters_need_no_rebuild) {
    EXPECT_EQ(listed_file_names(d, b), (std::vector<std::string>{"fb"}));
    int late = d.add_folder(b, "late");
    add_file(d, b, "fa", 2);
    add_file(d, late, "x", 2);
    EXPECT_EQ(listed_file_names(d, b), (std::vector<std::string>{"fa", "fb"}));
    EXPECT_EQ(listed_file_names(d, late), (std::vector<std::string>{"x"}));
    EXPECT_EQ(listed_folder_names(d, b), (std::vector<std::string>{"late"}));
    d.update_file_state(fb, FileState::removed);
    EXPECT_EQ(listed_file_names(d, b), (std::vector<std::string>{"fa"}));
}

TEST(directory, many_appends_between_queries_list_like_a_fresh_build) {
    directory d;
    std::vector<int> folders = {0};
    for (int i = 0; i < 300; ++i) folders.push_back(d.add_folder(folders[static_cast<size_t>(i * 7 % (i + 1))], "d" + std::to_string(i)));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3000; ++i)
            add_file(d, folders[static_cast<size_t>((i * 13 + round) % folders.size())],
                     "f" + std::to_string(round) + "-" + std::to_string(i), 1);
        for (int f : folders) {
            std::vector<int> expected;
            for (int file = 0; file < d.file_count(); ++file)
                if (d.file_parent(file) == f) expected.push_back(file);
            std::vector<int> got = d.list_file_columns(f).ids;
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, expected) << "folder " << f << " round " << round;
        }
    }
}

TEST(directory, lookups_by_name_and_path) {
    directory d;
    int a = d.add_folder(0, "a");
    int b = d.add_folder(a, "b");
    int f = add_file(d, b, "f.txt", 1, FileState::removed);
    EXPECT_EQ(d.dir_from_path("a/b"), b);
    EXPECT_EQ(d.dir_from_path("a"), a);
    EXPECT_EQ(d.dir_from_path("a/x"), -1);
    EXPECT_EQ(d.file_from_name(b, "f.txt"), f);  // a removed file is found too
    EXPECT_EQ(d.file_from_name(a, "f.txt"), -1);
    EXPECT_EQ(d.file_from_name(-1, "f.txt"), -1);
    EXPECT_EQ(d.file_from_name(b, "never"), -1);
    EXPECT_EQ(d.file_names({d.file_name_id(f)}), (std::vector<std::string>{"f.txt"}));
    EXPECT_EQ(d.file_hash(-1), content_hash(0, 0));
    EXPECT_EQ(d.file_hash(d.file_count()), content_hash(0, 0));
    EXPECT_EQ(d.file_hash(f), content_hash(f + 1, 0x55));
    EXPECT_EQ(d.file_parent(d.file_count()), 0);
    EXPECT_EQ(d.file_parent(f), b);
    EXPECT_EQ(d.path_from_folder(b), (std::vector<int>{a, b}));
    EXPECT_TRUE(d.path_from_folder(d.folder_count()).empty());
    EXPECT_EQ(d.path_from_file(f), "a/b/f.txt");
}

TEST(directory, file_names_never_used_are_not_added_by_a_lookup) {
    directory d;
    add_file(d, 0, "x", 1);
    uint64_t before = d.size_on_disk();
    EXPECT_EQ(d.file_from_name(0, "nothing"), -1);
    EXPECT_EQ(d.size_on_disk(), before);
}

TEST(directory, encoded_paths_encode_each_name_and_keep_the_separators) {
    directory d;
    int ab = d.add_folder(0, "a b");
    int dots = d.add_folder(ab, "..");
    int in_folder = add_file(d, ab, "50% off#1.txt", 1);
    int in_root = add_file(d, 0, "r/s\xc3\xa9.md", 1);
    int dot = add_file(d, dots, ".", 1);
    EXPECT_EQ(d.encoded_path_from_file(in_folder), "a%20b/50%25%20off%231.txt");
    EXPECT_EQ(d.encoded_path_from_file(in_root), "r%2Fs%C3%A9.md");
    EXPECT_EQ(d.encoded_path_from_dir(dots), "a%20b/%2E%2E");
    EXPECT_EQ(d.encoded_path_from_file(dot), "a%20b/%2E%2E/%2E");
    EXPECT_EQ(d.path_from_file(dot), "a b/../.");
}

TEST(url_encode, keeps_unreserved_bytes_and_encodes_the_rest) {
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {" /?#%+&=", "%20%2F%3F%23%25%2B%26%3D"},
        {std::string("\x00\xff", 2), "%00%FF"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {".a", ".a"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_encode(c.first), c.second) << c.first;
}

TEST(directory, segment_key_puts_parent_high_and_name_low) {
    EXPECT_EQ(segment_key(0, 0), 0u);
    EXPECT_EQ(segment_key(3, 5), 0x0000000300000005ULL);
    EXPECT_EQ(segment_key(0x7fffffff, 0x7fffffff), 0x7fffffff7fffffffULL);
}

}  // namespace
}  // namespace qv
