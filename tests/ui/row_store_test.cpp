// The row store of a listing: rows in order, the lookup by id exact across
// inserts, marks and compaction, the selection and its count, and the marked
// rows that stay until they are compacted.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "directory.h"
#include "ui/file_columns.h"
#include "ui/folder_columns.h"
#include "ui/folder_interfaces.h"

namespace qv {
namespace {

folder_store listed_folders(const std::vector<int>& ids) {
    DirectoriesDetail detail;
    std::vector<std::string> names;
    for (int id : ids) {
        detail.ids.push_back(id);
        detail.name_ids.push_back(id * 10);
        names.push_back("folder " + std::to_string(id));
    }
    return folder_store(folder_columns::listed(detail, names));
}

// Every row's id found at its row, every other id at none.
void expect_lookup(const folder_store& store, const std::vector<int>& listed, int unlisted) {
    ASSERT_TRUE(store.consistent());
    ASSERT_EQ(store.size(), listed.size());
    for (size_t row = 0; row < listed.size(); ++row) {
        EXPECT_EQ(store.id(row), listed[row]) << "row " << row;
        EXPECT_EQ(store.row_of(listed[row]), static_cast<int>(row)) << "id " << listed[row];
        EXPECT_EQ(store.columns().names[row], "folder " + std::to_string(listed[row]));
    }
    EXPECT_EQ(store.row_of(unlisted), -1);
}

TEST(row_store, the_lookup_follows_inserts_marks_and_compaction_of_random_edits) {
    std::mt19937 random(47);
    folder_store store = listed_folders({5, 3, 9});
    std::vector<int> listed = {5, 3, 9};  // what the rows must be, in order
    std::vector<int> marked;
    int next_id = 100;
    store.row_of(5);  // the lookup is built once; every later step keeps it exact
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(random() % 10);
        if (what < 5 && marked.empty()) {
            const size_t row = random() % (listed.size() + 1);
            const int id = next_id++ % 2 ? next_id * 7 : -next_id + 1000;  // ids out of row order
            store.insert(row, folder_fields{id, -1, "folder " + std::to_string(id)});
            listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(row), id);
        } else if (what < 8 && listed.size() > marked.size()) {
            size_t row;
            do row = random() % listed.size();
            while (std::find(marked.begin(), marked.end(), static_cast<int>(row)) != marked.end());
            EXPECT_TRUE(store.live(row));
            const int id = store.id(row);
            store.mark_removed(row);
            marked.push_back(static_cast<int>(row));
            EXPECT_FALSE(store.live(row));
            EXPECT_EQ(store.row_of(id), -1) << "a marked row is no longer listed";
            EXPECT_EQ(store.position_of(id), static_cast<int>(row)) << "but still placed, as it is still shown";
            EXPECT_EQ(store.size(), listed.size()) << "marked rows stay until compact";
            ASSERT_TRUE(store.consistent());
            ASSERT_TRUE(store.lookup_exact()) << "step " << step;
        } else {
            store.compact();
            std::sort(marked.rbegin(), marked.rend());
            for (int row : marked) listed.erase(listed.begin() + row);
            marked.clear();
            ASSERT_TRUE(store.lookup_exact()) << "step " << step;
            expect_lookup(store, listed, 99999);
        }
    }
    store.compact();
    std::sort(marked.rbegin(), marked.rend());
    for (int row : marked) listed.erase(listed.begin() + row);
    expect_lookup(store, listed, 99999);
}

TEST(row_store, a_batch_of_many_marked_rows_leaves_in_one_compaction_with_the_lookup_exact) {
    std::vector<int> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back((i * 7919) % 1000);  // a permutation, not in row order
    folder_store store = listed_folders(ids);
    store.row_of(ids[0]);
    std::vector<int> kept;
    for (size_t row = 0; row < ids.size(); ++row) {
        if (row % 3 == 1)
            store.mark_removed(row);
        else
            kept.push_back(ids[row]);
    }
    EXPECT_EQ(store.marked_rows().size(), 333u);
    store.compact();
    expect_lookup(store, kept, ids[1]);
    EXPECT_FALSE(store.has_marked());
}

TEST(row_store, an_insert_before_the_lookup_was_built_is_found_once_it_is) {
    folder_store store = listed_folders({8, 2});
    store.insert(1, folder_fields{4, -1, "folder 4"});
    store.insert(3, folder_fields{1, -1, "folder 1"});
    expect_lookup(store, {8, 4, 2, 1}, 3);
}

TEST(row_store, selection_counts_its_bits_and_never_holds_a_marked_row) {
    folder_store store = listed_folders({10, 20, 30, 40});
    store.set_selected_ids({40, 99, 10, 10}, true);  // unlisted and repeated ids change nothing
    EXPECT_EQ(store.selected_count(), 2);
    EXPECT_TRUE(store.selected(0));
    EXPECT_TRUE(store.selected(3));
    EXPECT_FALSE(store.selected(7)) << "a row out of range is not selected";

    store.mark_removed(3);
    EXPECT_EQ(store.selected_count(), 1) << "a marked row leaves the selection";
    store.set_selected_ids({40}, true);
    EXPECT_EQ(store.selected_count(), 1) << "a marked row cannot be selected by id";
    store.select_all(true);
    EXPECT_EQ(store.selected_count(), 3);
    EXPECT_FALSE(store.selected(3));
    ASSERT_TRUE(store.consistent());

    store.compact();
    EXPECT_EQ(store.first_selected(), 0);
    EXPECT_EQ(store.take_selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(store.selected_count(), 0);
    EXPECT_EQ(store.first_selected(), -1);
    EXPECT_TRUE(store.consistent());
}

TEST(row_store, a_forward_walk_finds_the_listed_ids_in_their_order_and_skips_the_rest) {
    folder_store store = listed_folders({50, 10, 40, 20, 30});
    store.mark_removed(2);  // 40
    std::vector<std::pair<size_t, int>> found;
    store.for_each_listed({5, 10, 20, 40, 45, 50, 60}, [&](size_t k, int row) { found.emplace_back(k, row); });
    EXPECT_EQ(found, (std::vector<std::pair<size_t, int>>{{1, 1}, {2, 3}, {5, 0}}));
}

// Rows handed as records keep their texts in a column of their own, which
// inserts and compaction keep aligned with the others.
TEST(row_store, file_rows_given_as_records_keep_their_texts_aligned) {
    std::vector<file_row> rows = {{1, 0, false, "a.txt", "1 KB"}, {2, 4, true, "b.jpg", "37 %"}, {3, 0, false, "c", "0"}};
    file_store store = file_store_of(rows);
    EXPECT_EQ(store.selected_count(), 1);
    EXPECT_EQ(file_rows_of(store), rows);

    store.insert(1, fields_of(file_row{7, 2, false, "new.png", "12 %"}));
    store.mark_removed(0);
    store.compact();
    ASSERT_TRUE(store.consistent());
    const std::vector<file_row> expected = {{7, 2, false, "new.png", "12 %"}, {2, 4, true, "b.jpg", "37 %"},
                                            {3, 0, false, "c", "0"}};
    EXPECT_EQ(file_rows_of(store), expected);
    EXPECT_EQ(store.row_of(3), 2);
}

// Listed rows derive their texts from size and percentage; thumbnails are
// kept by id, only for the rows that have one.
TEST(row_store, listed_file_rows_show_their_size_or_progress_and_keep_thumbnails_by_id) {
    FilesDetail detail;
    detail.ids = {4, 9};
    detail.name_ids = {40, 90};
    detail.sizes = {1'234'567, 512};
    detail.percentages = {0, 37};
    detail.states = {FileState::downloaded, FileState::downloading};
    detail.thumbnails = {{0x89, 0x50}, {}};
    file_store store(file_columns::listed(detail, {"photo.jpg", "film.mov"}));
    ASSERT_TRUE(store.consistent());
    EXPECT_EQ(file_rows_of(store), (std::vector<file_row>{{4, 4, false, "photo.jpg", "1.2 MB"},
                                                          {9, 1, false, "film.mov", "37 %"}}));
    EXPECT_EQ(store.columns().thumbnail(4), (std::vector<uint8_t>{0x89, 0x50}));
    EXPECT_TRUE(store.columns().thumbnail(9).empty());
    EXPECT_EQ(store.columns().thumbnails.size(), 1u);
}

// Rows of a shared listing read their names from the tree's table; a name
// the table does not hold under the row's name id (a later name, a rename)
// is the row's own, and rows keep their names across inserts and removals.
TEST(row_store, shared_listing_rows_read_names_in_place_and_keep_the_names_they_are_given) {
    directory d;
    const int a = d.add_or_update_file(0, "a.txt", {1, 1});
    const int b = d.add_or_update_file(0, "b.jpg", {2, 2});
    d.update_file_size(a, 5);
    d.update_file_size(b, 2'000);
    file_store store(file_columns::listed(d.list_file_rows(0)));
    ASSERT_TRUE(store.consistent());
    EXPECT_EQ(file_rows_of(store), (std::vector<file_row>{{a, 0, false, "a.txt", "5"}, {b, 0, false, "b.jpg", "2 KB"}}));

    const int c = d.add_or_update_file(0, "c.png", {3, 3});  // a name the shared table has not seen
    store.insert(1, file_fields{c, d.file_name_id(c), 0, 0, FileState::uploading, "c.png", {}});
    file_columns& cells = store.cells();
    cells.set_name(0, d.file_name_id(b), "b.jpg");  // a name the table holds under that id
    cells.set_name_id(2, d.file_name_id(c));         // a new id, the name kept
    EXPECT_EQ(cells.own_names.size(), 2u);
    store.mark_removed(1);
    store.compact();
    ASSERT_TRUE(store.consistent());
    EXPECT_EQ(file_rows_of(store), (std::vector<file_row>{{a, 0, false, "b.jpg", "5"}, {b, 0, false, "b.jpg", "2 KB"}}));
    EXPECT_EQ(store.at(1).name, "b.jpg");
    EXPECT_TRUE(cells.names.empty());
}

}  // namespace
}  // namespace qv
