// The rows of one folder in the explorer's tree: layout, cookies, icons,
// thumbnails, every row operation, the listing-failure row and previews.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/qt/views/folder_view.h"
#include "platform/qt/views/open_copy.h"
#include "platform/qt/views/row_icons.h"
#include "qt_test_support.h"
#include "support/recording_viewmodels.h"
#include "support/temp_dir.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

// The default detail text gives the second column something to show in tests that do not care
// about it.
file_row file(int id, const std::string& name, FileState state = FileState::remote, const std::string& detail = "1 KB") {
    file_row row;
    row.id = id;
    row.state = static_cast<int>(state);
    row.name = name;
    row.detail = detail;
    return row;
}

folder_row folder(int id, const std::string& name) {
    folder_row row;
    row.id = id;
    row.name = name;
    return row;
}

class folder_view_test : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override { test_app(); }

    // Builds a view whose viewmodel is a recording one, passed for both viewmodel arguments. The
    // fixture keeps a reference in viewmodels, so a test that wants to see the view let go of its
    // viewmodel must clear that list first.
    std::shared_ptr<folder_view> make_view(int folder_id, std::shared_ptr<folder_view_owner> by) {
        auto vm = std::make_shared<recording_folder_viewmodel>(folder_id);
        viewmodels.push_back(vm);
        return std::make_shared<folder_view>(std::weak_ptr<folder_view_root>(), by, folder_id, vm, vm, &owner->model,
                                             icons);
    }
    // A row under `under` (the "root" row when invalid).
    QModelIndex at(int row, int column = 0, QModelIndex under = {}) {
        return owner->model.index(row, column, under.isValid() ? under : owner->root());
    }
    // Tests compare icons by cacheKey(), which copies of one QIcon share, so equal keys mean the
    // row shows that very icon from the set.
    static QIcon icon(const QModelIndex& index) { return qvariant_cast<QIcon>(index.data(Qt::DecorationRole)); }
    int rows(QModelIndex under = {}) { return owner->model.rowCount(under.isValid() ? under : owner->root()); }
    // The cast holds because make_view gives every view a recording viewmodel. The reference must
    // not be used after the view's release.
    recording_folder_viewmodel& vm_of(const std::shared_ptr<folder_view>& view) {
        return static_cast<recording_folder_viewmodel&>(*view->folder_viewmodel());
    }

    // Stands in for the explorer: it owns the model and the root row, and with present set to
    // false it stops finding the node, which some tests use.
    std::shared_ptr<root_owner> owner = std::make_shared<root_owner>();
    std::shared_ptr<const row_icon_set> icons = std::make_shared<row_icon_set>();
    std::vector<std::shared_ptr<recording_folder_viewmodel>> viewmodels;
};

TEST_F(folder_view_test, lists_folders_then_files_with_cookies_on_both_columns) {
    auto view = make_view(0, owner);
    view->on_contents_change({folder(4, "Album"), folder(9, "Tax")}, {file(11, "a.txt"), file(12, "b.jpg", FileState::remote, "37 %")});

    const QModelIndex root = owner->root();
    EXPECT_EQ(texts(root), (QStringList{"Album", "Tax", "a.txt", "b.jpg"}));
    EXPECT_EQ(texts(root, 1), (QStringList{"", "", "1 KB", "37 %"}));
    // A folder row has its own id in the upper half and all ones in the lower. A file row has the
    // id of the folder holding it in the upper half and its own in the lower; here that folder is
    // 0, so 11 and 12 stand bare.
    const uint64_t expected[] = {(4ull << 32) | 0xffffffffu, (9ull << 32) | 0xffffffffu, 11, 12};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column) {
            // The cookie is read by its role number, Qt::UserRole + 1, and not through cookie_of,
            // so the number and the stored type are checked themselves.
            QVariant cookie = at(row, column).data(257);
            EXPECT_EQ(cookie.userType(), QMetaType::ULongLong);
            EXPECT_EQ(cookie.toULongLong(), expected[row]) << row << "," << column;
            EXPECT_EQ(at(row, column).parent(), root);
        }
        EXPECT_FALSE(at(row).flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(at(row).flags() & Qt::ItemIsSelectable);
        EXPECT_EQ(at(row, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    }
    // A folder row takes drops and shows an expand arrow before it is listed.
    const QModelIndex album = at(0);
    EXPECT_TRUE(album.flags() & Qt::ItemIsDropEnabled);
    ASSERT_EQ(rows(album), 1);
    EXPECT_EQ(at(0, 0, album).data().toString(), "No files");
    // The placeholder has no cookie, so code that takes ids from rows must check for one before
    // reading it.
    EXPECT_FALSE(cookie_of(at(0, 0, album)).has_value());
    EXPECT_FALSE(at(0, 0, album).flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(at(0, 0, album).parent(), album);
    EXPECT_FALSE(at(2).flags() & Qt::ItemIsDropEnabled);
    EXPECT_EQ(rows(at(2)), 0);
}

TEST_F(folder_view_test, an_empty_listing_leaves_no_row_not_even_the_placeholder) {
    auto view = make_view(0, owner);
    // The waiting row is there before any listing arrives, which makes the empty result below a
    // real removal.
    ASSERT_EQ(texts(owner->root()), QStringList{"Please wait..."});
    view->on_contents_change({}, {});
    EXPECT_EQ(rows(), 0);
}

TEST_F(folder_view_test, a_file_row_carries_the_id_of_the_folder_that_holds_it) {
    auto root_view = make_view(0, owner);
    root_view->on_contents_change({folder(7, "Sub")}, {});
    // The sub-folder's view has the root view as its owner and reaches its node through that
    // view's find_node_for_folder(7). The root view must therefore have listed folder 7 first.
    auto sub = make_view(7, root_view);
    sub->on_contents_change({folder(8, "Deeper")}, {file(30, "x.png")});

    const QModelIndex node = root_view->find_node_for_folder(7);
    ASSERT_EQ(node, at(0));
    EXPECT_EQ(texts(node), (QStringList{"Deeper", "x.png"}));
    EXPECT_EQ(cookie_of(at(1, 0, node))->value(), (7ull << 32) | 30);
    // A folder row carries its own id, 8, and not the id of the folder that lists it, 7.
    EXPECT_EQ(cookie_of(at(0, 1, node))->value(), (8ull << 32) | 0xffffffffu);
    EXPECT_EQ(at(1, 1, node).parent(), node);
    EXPECT_EQ(sub->find_node_for_folder(8), at(0, 0, node));
    EXPECT_FALSE(sub->find_node_for_folder(30).isValid());  // a file id is no folder
}

TEST_F(folder_view_test, insertions_removals_and_changes_keep_the_layout) {
    auto view = make_view(0, owner);
    view->on_contents_change({folder(1, "B")}, {file(10, "m.txt")});
    // File positions count files only and folder positions count folders only. Position 1 is the
    // end of the one-file list, and position 0 then puts a.txt before m.txt, wherever the folders
    // above push them in the tree.
    view->on_file_added(1, file(11, "z.txt"));   // append after the last file
    view->on_file_added(0, file(12, "a.txt"));   // directly below the last folder
    view->on_folder_added(0, folder(2, "A"));
    view->on_folder_added(2, folder(3, "C"));
    EXPECT_EQ(texts(owner->root()), (QStringList{"A", "B", "C", "a.txt", "m.txt", "z.txt"}));

    // File 1 is m.txt, shown at tree row 3 + 1 = 4 below the three folders.
    view->on_file_remove(1);
    view->on_folder_remove(0);
    EXPECT_EQ(texts(owner->root()), (QStringList{"B", "C", "a.txt", "z.txt"}));

    view->on_file_change(1, file(11, "y.txt", FileState::downloading, "5 %"));
    view->on_file_detail_change(0, "12 %");
    // Each entry pairs a file's row with its new state, so one call can report many files. The
    // detail text set just before must survive it.
    view->on_file_state_change({{0, static_cast<int>(FileState::deleting)}});
    EXPECT_EQ(texts(owner->root()), (QStringList{"B", "C", "a.txt", "y.txt"}));
    EXPECT_EQ(texts(owner->root(), 1), (QStringList{"", "", "12 %", "5 %"}));
    EXPECT_EQ(icon(at(2)).cacheKey(), (*icons)[row_icon::deleting].cacheKey());
    EXPECT_EQ(view->files()[0].state, static_cast<int>(FileState::deleting));
    EXPECT_EQ(view->folders().size(), 2u);
}

TEST_F(folder_view_test, a_renamed_folder_keeps_its_own_rows) {
    auto view = make_view(0, owner);
    view->on_contents_change({folder(1, "Old")}, {});
    auto sub = make_view(1, view);
    sub->on_contents_change({}, {file(5, "inside.txt")});

    // The rename has to change the existing row in place. Replacing the row would drop the child
    // rows that the sub-folder's view put below it.
    view->on_folder_change(0, folder(1, "New"));
    const QModelIndex node = at(0);
    EXPECT_EQ(node.data().toString(), "New");
    EXPECT_EQ(texts(node), (QStringList{"inside.txt"}));
}

// A listing given again over rows the node shows: the rows that stay keep
// their model indexes (an open sub-folder stays open with its own rows, a
// selected row stays selected), only the changed ones are repainted, and the
// model keeps Qt's rules throughout.
TEST_F(folder_view_test, a_listing_given_again_changes_only_the_rows_that_differ) {
    const std::vector<folder_row> folders{folder(4, "Album"), folder(6, "Music"), folder(9, "Tax")};
    const std::vector<file_row> files{file(11, "a.txt"), file(12, "b.txt"), file(13, "c.txt"), file(14, "d.txt")};
    // Ids below 10 are folders.
    struct relist_case {
        // One new listing to give over the first one. The repainted ids must be among the rows the
        // model reports as changed, and the replaced ids must lose their old model index although
        // they are listed again.
        const char* what;
        std::vector<folder_row> folders;
        std::vector<file_row> files;
        std::set<int> repainted;
        std::set<int> replaced;  // listed again, but not at their place among the others
    } cases[] = {
        {"the same rows", folders, files, {}, {}},
        {"a file and a folder come",
         {folder(2, "Aa"), folder(4, "Album"), folder(6, "Music"), folder(9, "Tax")},
         {file(11, "a.txt"), file(15, "a2.txt"), file(12, "b.txt"), file(13, "c.txt"), file(14, "d.txt")},
         {},
         {}},
        {"files and a folder go", {folder(4, "Album"), folder(9, "Tax")}, {file(12, "b.txt"), file(14, "d.txt")}, {}, {}},
        {"a file renamed in place and a size changed",
         folders,
         {file(11, "a.txt"), file(12, "b2.txt"), file(13, "c.txt", FileState::remote, "2 KB"), file(14, "d.txt")},
         {12, 13},
         {}},
        {"a file renamed past others and a folder renamed",
         {folder(4, "Album"), folder(6, "Songs"), folder(9, "Tax")},
         {file(12, "b.txt"), file(13, "c.txt"), file(14, "d.txt"), file(11, "z.txt")},
         {6},
         {11}},
        {"the open folder goes", {folder(6, "Music"), folder(9, "Tax")}, files, {}, {}},
        {"all rows new", {folder(7, "New")}, {file(21, "n.txt")}, {}, {}},
    };
    // Folder and file ids share one set below, which works because the test data never uses one
    // number for both. The row must have a cookie, so this cannot be called on a placeholder.
    const auto id_of = [](const QModelIndex& index) {
        const file_desc cookie = *cookie_of(index);
        return cookie.is_file() ? cookie.file_id() : cookie.folder_id();
    };
    for (const relist_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh model, so nothing carries over from the case before.
        owner = std::make_shared<root_owner>();
        auto view = make_view(0, owner);
        view->on_contents_change(folders, files);
        auto album = make_view(4, view);
        // Gives Album a row of its own, so that a relist which rebuilt Album's row would show by
        // losing inside.jpg.
        album->on_contents_change({}, {file(40, "inside.jpg")});
        QItemSelectionModel selection(&owner->model);
        owner->model.set_selection_model(&selection);
        selection.select(at(5), QItemSelectionModel::Select | QItemSelectionModel::Rows);  // c.txt
        // A persistent index follows its row when others come or go, and turns invalid when the
        // row itself is removed. That is what tells a kept row from one taken out and inserted
        // again.
        std::vector<std::pair<int, QPersistentModelIndex>> before;
        for (int row = 0; row < rows(); ++row) before.emplace_back(id_of(at(row)), at(row));
        std::set<int> repainted;
        QObject::connect(&owner->model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& first, const QModelIndex& last) {
                             // One signal can span several rows, so every row in the range is
                             // noted, by the cookie in its first column.
                             for (int row = first.row(); row <= last.row(); ++row)
                                 repainted.insert(id_of(first.sibling(row, 0)));
                         });
        {
            model_rules_watch watch(&owner->model);
            view->on_contents_change(c.folders, c.files);
            // No event loop runs in this test, so the gathered cell changes are sent out by hand.
            // Otherwise the set of repainted rows would be read before the signals came.
            owner->model.flush_cell_changes();
            EXPECT_EQ(watch.failures(), 0) << watch.first_failure();
        }
        QStringList names;
        std::set<int> listed;
        for (const auto& f : c.folders) {
            names << QString::fromStdString(f.name);
            listed.insert(f.id);
        }
        for (const auto& f : c.files) {
            names << QString::fromStdString(f.name);
            listed.insert(f.id);
        }
        EXPECT_EQ(texts(owner->root()), names);
        for (const auto& [id, index] : before) {
            // For example, when a.txt becomes z.txt and moves behind d.txt, id 11 is still listed,
            // but its old index must be invalid because the row left its place among the others.
            EXPECT_EQ(index.isValid(), listed.count(id) && !c.replaced.count(id)) << id;
            if (index.isValid()) {
                EXPECT_EQ(id_of(index), id);
            }
        }
        // The repaint covers the changed rows; a relist that changes no value repaints nothing.
        for (int id : c.repainted) EXPECT_TRUE(repainted.count(id)) << id;
        if (c.repainted.empty()) {
            EXPECT_TRUE(repainted.empty());
        }
        // before[0] is Album, the first row of the first listing.
        if (listed.count(4) && before[0].second.isValid()) {
            EXPECT_EQ(texts(before[0].second), QStringList{"inside.jpg"});  // not "No files"
        }
        // before[5] is c.txt: three folders, then the third file. It was the selected row, and it
        // must stay so even when its size changed or rows above it went.
        if (listed.count(13) && before[5].second.isValid()) {
            EXPECT_TRUE(selection.isSelected(before[5].second));
        }
        // The selection model is local to this pass while the model lives on in the fixture, so
        // the model has to forget it before it is destroyed.
        owner->model.set_selection_model(nullptr);
        album->release();
        view->release();
    }
}

// The type comes from the name's extension, whatever its case, and picks the icon only for remote
// and downloaded files. The other named states have one icon for all types. State numbers outside
// the enum, here 9 and -1, are drawn like remote files.
TEST_F(folder_view_test, icon_by_state_and_type) {
    struct row_case {
        FileState state;
        const char* name;
        row_icon icon;
    } cases[] = {
        {FileState::remote, "clip.MP4", row_icon::video_outline},
        {FileState::remote, "clip.mov", row_icon::video_outline},
        {FileState::remote, "notes.txt", row_icon::text_outline},
        {FileState::remote, "photo.heic", row_icon::image_outline},
        {FileState::remote, "README", row_icon::other_outline},
        {FileState::downloaded, "clip.mov", row_icon::video_solid},
        {FileState::downloaded, "notes.txt", row_icon::text_solid},
        {FileState::downloaded, "photo.jpg", row_icon::image_solid},
        {FileState::downloaded, "archive.zip", row_icon::other_solid},
        {FileState::downloading, "photo.jpg", row_icon::downloading},
        {FileState::uploading, "photo.jpg", row_icon::uploading},
        {FileState::failed, "photo.jpg", row_icon::failed},
        {FileState::deleting, "photo.jpg", row_icon::deleting},
        {FileState::removed, "photo.jpg", row_icon::removed},
        {static_cast<FileState>(9), "photo.jpg", row_icon::image_outline},
        {static_cast<FileState>(-1), "notes.txt", row_icon::text_outline},
    };
    auto view = make_view(0, owner);
    std::vector<file_row> rows;
    // The id of each row is its position in the table. No thumbnails are set, so the downloaded
    // rows fall back to the solid type icons.
    for (const auto& c : cases) rows.push_back(file(static_cast<int>(rows.size()), c.name, c.state));
    view->on_contents_change({}, rows);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(file_row_icon(static_cast<int>(cases[i].state), cases[i].name), cases[i].icon) << i;
        EXPECT_EQ(icon(at(static_cast<int>(i))).cacheKey(), (*icons)[cases[i].icon].cacheKey())
            << cases[i].name << " in state " << static_cast<int>(cases[i].state);
    }
    // Walks the whole set up to the end marker count_, so an icon whose image does not load fails
    // here with its path.
    for (int i = 0; i < static_cast<int>(row_icon::count_); ++i)
        EXPECT_FALSE((*icons)[static_cast<row_icon>(i)].isNull()) << row_icon_path(static_cast<row_icon>(i));
}

TEST_F(folder_view_test, a_downloaded_file_shows_its_thumbnail_once_there_is_one) {
    auto view = make_view(0, owner);
    auto& vm = vm_of(view);
    // Thumbnails are keyed by file row. Row 0 has none yet, while row 1 has bytes that cannot be
    // decoded, so the two ways of having no picture are told apart.
    vm.thumbnails[1] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    view->on_contents_change({}, {file(1, "a.jpg", FileState::downloaded), file(2, "b.jpg", FileState::downloaded)});

    EXPECT_EQ(icon(at(0)).cacheKey(), (*icons)[row_icon::image_solid].cacheKey());
    EXPECT_TRUE(icon(at(1)).isNull());  // bytes that are no PNG
    // Each row was asked for once, although its icon has been read since: the view keeps the
    // answer and drawing does not ask again.
    EXPECT_EQ(vm.calls, (std::vector<std::string>{"thumbnail 0", "thumbnail 1"}));

    vm.thumbnails[0] = png_bytes(8, 6);
    // Reporting the downloaded state again, though it has not changed, makes the view ask once
    // more. This is how a thumbnail that arrives late gets onto the row.
    view->on_file_state_change({{0, static_cast<int>(FileState::downloaded)}});
    QIcon picture = icon(at(0));
    EXPECT_FALSE(picture.isNull());
    EXPECT_NE(picture.cacheKey(), (*icons)[row_icon::image_solid].cacheKey());
    // value(0) gives an invalid size when the icon has none, so that case fails the comparison
    // instead of reading past an empty list.
    EXPECT_EQ(picture.availableSizes().value(0), QSize(8, 6));

    // Progress text alone does not ask for the thumbnail again.
    vm.calls.clear();
    view->on_file_detail_change(0, "2 KB");
    icon(at(0));  // nor does drawing the row
    EXPECT_TRUE(vm.calls.empty());
}

// The viewmodel's later row indexes count on the view's lists following every
// insertion and removal, also while the folder's node cannot be found.
TEST_F(folder_view_test, the_lists_follow_insertions_and_removals_while_the_node_is_missing) {
    auto view = make_view(0, owner);
    // From here on the owner finds no node, so each call below can change the view's lists but not
    // the tree.
    owner->present = false;
    view->on_contents_change({folder(1, "A")}, {file(10, "a.txt"), file(11, "b.txt")});
    // The files go from a, b to a, b, c and, with row 0 removed, to b, c. The folders go from A to
    // A, B to B. The later row 1 is therefore c.txt, and row 0 is b.txt.
    view->on_file_added(2, file(12, "c.txt"));
    view->on_file_remove(0);
    view->on_folder_added(1, folder(2, "B"));
    view->on_folder_remove(0);
    view->on_file_detail_change(1, "9 %");
    view->on_file_state_change({{0, static_cast<int>(FileState::deleting)}});
    ASSERT_EQ(view->files().size(), 2u);
    EXPECT_EQ(view->files()[0].name, "b.txt");
    EXPECT_EQ(view->files()[1].name, "c.txt");
    ASSERT_EQ(view->folders().size(), 1u);
    EXPECT_EQ(view->folders()[0].name, "B");
    // The tree still shows the node's placeholder.
    EXPECT_EQ(texts(owner->root()), QStringList{"Please wait..."});

    owner->present = true;
    // The rows are built from the lists alone, so the detail text and the state reported while the
    // node was missing must show now.
    view->rebuild_rows();  // the folder is expanded again
    EXPECT_EQ(texts(owner->root()), (QStringList{"B", "b.txt", "c.txt"}));
    EXPECT_EQ(texts(owner->root(), 1), (QStringList{"", "1 KB", "9 %"}));
    EXPECT_EQ(icon(at(1)).cacheKey(), (*icons)[row_icon::deleting].cacheKey());
    view->on_file_remove(1);  // the viewmodel's last row is still in range
    EXPECT_EQ(texts(owner->root()), (QStringList{"B", "b.txt"}));
}

// A folder of more rows than one block of the row lists: positions, ids and
// the rows the model reads stay in step through insertions and removals
// spread over it.
TEST_F(folder_view_test, a_large_folder_keeps_rows_and_ids_in_step) {
    auto view = make_view(0, owner);
    std::vector<file_row> listing;
    for (int i = 0; i < 2000; ++i) listing.push_back(file(100 + i, "f" + std::to_string(10000 + i)));
    view->on_contents_change({folder(1, "A"), folder(2, "B")}, listing);
    // Each removal shifts the later rows up by one, so at step k position k holds file 2k of the
    // first listing. This leaves the 600 odd files below 1,200 and the 800 from 1,200 on, 1,400 in
    // all.
    for (int k = 0; k < 600; ++k) view->on_file_remove(k);  // every other row of the first 1,200
    // Always inserting at 900 pushes the earlier additions down, so they end up in reverse, n699
    // first and n0 last. The list grows to 2,100 files.
    for (int k = 0; k < 700; ++k) view->on_file_added(900, file(5000 + k, "n" + std::to_string(k)));
    // The folders go from A, B to A, AB, B, and then A is removed.
    view->on_folder_added(1, folder(3, "AB"));
    view->on_folder_remove(0);

    std::vector<std::string> expected_names;
    for (int i = 0; i < 1200; i += 2) expected_names.push_back("f" + std::to_string(10000 + i + 1));
    for (int i = 1200; i < 2000; ++i) expected_names.push_back("f" + std::to_string(10000 + i));
    std::vector<std::string> added;
    for (int k = 699; k >= 0; --k) added.push_back("n" + std::to_string(k));
    // Position 900 lies 300 files into the second part, as the first part keeps only 600.
    expected_names.insert(expected_names.begin() + 900, added.begin(), added.end());

    ASSERT_EQ(view->file_count(), expected_names.size());
    ASSERT_EQ(rows(), static_cast<int>(2 + expected_names.size()));
    EXPECT_EQ(texts(owner->root()).mid(0, 2), (QStringList{"AB", "B"}));
    for (size_t row = 0; row < expected_names.size(); ++row) {
        // Three ways to the same row must agree: the view's list by position, the lookup from id
        // to position, and the model, where the two folders move every file down by 2.
        const file_row& shown = view->file_at(row);
        ASSERT_EQ(shown.name, expected_names[row]) << row;
        ASSERT_EQ(view->row_of_file(shown.id), static_cast<int>(row));
        ASSERT_EQ(at(static_cast<int>(row) + 2).data().toString().toStdString(), shown.name);
    }
    EXPECT_EQ(view->row_of_file(100), -1);  // removed
    EXPECT_EQ(view->row_of_folder(3), 0);
    EXPECT_EQ(view->row_of_folder(2), 1);
    EXPECT_EQ(view->row_of_folder(1), -1);
}

// The tree's selection follows every selection change the viewmodel reports.
TEST_F(folder_view_test, the_viewmodels_selection_changes_reach_the_trees_selection) {
    auto view = make_view(0, owner);
    QItemSelectionModel selection(&owner->model);
    owner->model.set_selection_model(&selection);
    view->on_contents_change({folder(1, "A"), folder(2, "B")}, {file(10, "a"), file(11, "b"), file(12, "c")});
    auto selected = [&] {
        QStringList names;
        for (const QModelIndex& row : selection.selectedRows(0)) names.append(row.data().toString());
        // The order in which the selection model returns rows is not fixed, so the names are
        // sorted. Capitals sort before small letters, which puts the folders first here.
        names.sort();
        return names;
    };
    EXPECT_EQ(selection.selectedIndexes().size(), 0);
    view->select_all();
    EXPECT_EQ(selected(), (QStringList{"A", "B", "a", "b", "c"}));
    // Five rows of two columns each.
    EXPECT_EQ(selection.selectedIndexes().size(), 10);  // whole rows
    // The arguments are the folder rows and the file rows to deselect. With everything selected,
    // dropping folder 1 and files 0 and 2 leaves A and b.
    view->update_selection({1}, {0, 2});
    EXPECT_EQ(selected(), (QStringList{"A", "b"}));
    view->set_folder_selected(0, false);
    view->set_file_selected(2, true);
    EXPECT_EQ(selected(), (QStringList{"b", "c"}));
    // Only b and c, files 1 and 2, were still selected. Row 7 does not exist and must be passed
    // over without stopping the others.
    view->update_selection({}, {1, 2, 7});  // a row beyond the list changes nothing
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(folder_view_test, a_failed_listing_shows_its_message_as_a_disabled_row_until_new_contents) {
    auto view = make_view(0, owner);
    view->on_listing_failed("This folder could not be listed. Open it again to retry.");
    ASSERT_EQ(rows(), 1);
    const QModelIndex message = at(0);
    EXPECT_EQ(message.data().toString(), "This folder could not be listed. Open it again to retry.");
    EXPECT_FALSE(message.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(message.flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(cookie_of(message).has_value());

    // Row changes meanwhile go to the lists, never over the message row.
    view->on_file_added(0, file(3, "late.txt"));
    view->on_file_detail_change(0, "50 %");
    EXPECT_EQ(texts(owner->root()), (QStringList{"This folder could not be listed. Open it again to retry."}));
    // Building the rows again must keep the message, although the list holds late.txt by now. Only
    // a new listing ends the failure.
    view->rebuild_rows();
    EXPECT_EQ(rows(), 1);

    view->on_contents_change({}, {file(3, "late.txt")});
    EXPECT_EQ(texts(owner->root()), (QStringList{"late.txt"}));
    EXPECT_TRUE(view->listing_failure().empty());
}

TEST_F(folder_view_test, release_forgets_rows_and_viewmodels) {
    auto view = make_view(0, owner);
    std::weak_ptr<FolderViewmodel> vm = view->folder_viewmodel();
    view->on_contents_change({folder(1, "A")}, {file(2, "b")});
    // Drops the fixture's reference, so that after release() the weak pointer can only be expired
    // if the view has let go as well.
    viewmodels.clear();
    view->release();
    EXPECT_TRUE(view->files().empty());
    EXPECT_TRUE(view->folders().empty());
    EXPECT_TRUE(vm.expired());
}

using folder_view_death_test = folder_view_test;

TEST_F(folder_view_death_test, a_row_outside_the_lists_is_a_programming_error) {
    // In this style the child process runs the test binary again from the start instead of going
    // on from a bare fork, which matters in a process where Qt may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = make_view(0, owner);
    view->on_contents_change({}, {file(1, "a")});
    // With one file, row 1 is the first row that cannot be removed. The patterns match the text of
    // the assertions, so rewording an assertion means changing them here too.
    EXPECT_DEATH(view->on_file_remove(1), "row < static_cast<int>\\(file_count\\(\\)\\)");
    // An insertion may also name the end of the list, hence "<=". With no folders only position 0
    // is allowed, and 1 is the first refused.
    EXPECT_DEATH(view->on_folder_added(1, folder(2, "x")), "row <= static_cast<int>\\(folder_count\\(\\)\\)");
}

// Opening a downloaded photo or video hands the desktop a read-only copy
// named after the file, never the content-cache file itself.
class preview_test : public folder_view_test {
protected:
    void SetUp() override {
        folder_view_test::SetUp();
        // The cache lies inside the temporary directory, so the copies made beside its files go
        // away with it.
        content = QString::fromStdString(dir.path()) + "/cache/content";
        QDir().mkpath(content);
        cache_file = content + "/0123456789abcdef0123456789abcdef.JPG";
        QFile f(cache_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg bytes");
    }
    QStringList opened_paths() {
        QStringList paths;
        for (const QUrl& url : catcher.urls) paths.append(url.toLocalFile());
        return paths;
    }

    temp_dir dir;
    QString content, cache_file;
    // Collects the URLs meant for the desktop, so the tests can count and compare them.
    url_catcher catcher;
};

TEST_F(preview_test, photos_and_videos_open_as_a_read_only_copy_named_after_the_file) {
    auto view = make_view(0, owner);
    view->create_photo_preview(nullptr, "Beach.jpg", cache_file.toStdString());
    EXPECT_TRUE(catcher.urls.empty());  // deferred to the event loop
    ASSERT_TRUE(pump_gui_until([&] { return catcher.urls.size() == 1; }));

    // The copy lies in a folder named after the cache file, so two files that are both called
    // Beach.jpg but have different cache files get separate copies.
    const QString copy = content + "/opened/0123456789abcdef0123456789abcdef.JPG/Beach.jpg";
    EXPECT_EQ(opened_paths(), QStringList{copy});
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "jpeg bytes");
    // Read-only for everyone (the tests may run as a user who could write anyway).
    const auto write_bits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    EXPECT_FALSE(QFileInfo(copy).permissions() & write_bits);

    // A program that replaced the copy does not reach the cache, and the
    // next open starts from the cache's content again.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile edit(copy);
        ASSERT_TRUE(edit.open(QIODevice::WriteOnly));
        edit.write("edited");
    }
    // The URLs add up over the test, so the second open is awaited as a count of 2. It uses the
    // same path, which means the edited copy has to be replaced.
    view->create_video_preview(nullptr, "Beach.jpg", cache_file.toStdString());
    ASSERT_TRUE(pump_gui_until([&] { return catcher.urls.size() == 2; }));
    QFile again(copy);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), "jpeg bytes");
    QFile cached(cache_file);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), "jpeg bytes");
}

TEST_F(preview_test, a_name_that_is_no_plain_file_name_opens_as_the_cache_file_name) {
    // An empty name, a parent directory or a name with a slash cannot serve as the last part of
    // the path, as the copy might then land outside its own folder. The cache file's name is used
    // instead.
    for (const char* name : {"", "..", "../../escape.jpg", "a/b.jpg"}) {
        EXPECT_EQ(open_copy_path(cache_file, QString::fromUtf8(name)),
                  content + "/opened/0123456789abcdef0123456789abcdef.JPG/0123456789abcdef0123456789abcdef.JPG")
            << name;
    }
    // Without a source file no copy is made, and the caller gets an empty path.
    EXPECT_EQ(make_open_copy(content + "/missing.JPG", "x.jpg"), QString());
}

TEST_F(preview_test, text_files_and_views_gone_open_nothing) {
    auto view = make_view(0, owner);
    view->create_text_preview(nullptr, "notes.txt", cache_file.toStdString());
    view->create_photo_preview(nullptr, "Beach.jpg", cache_file.toStdString());
    // The preview was requested but has not run yet. The deferred work must notice that its view
    // is gone and open nothing.
    view.reset();
    auto orphan = make_view(0, std::make_shared<root_owner>());  // its owner goes at once
    orphan->create_photo_preview(nullptr, "Beach.jpg", cache_file.toStdString());
    // Nothing opened is only proof once all work has run. The first loop starts what was deferred,
    // the wait lets the worker threads finish, and the second loop delivers anything they sent
    // back.
    for (int i = 0; i < 20; ++i) pump_gui_once();
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i) pump_gui_once();
    EXPECT_TRUE(catcher.urls.empty());
}

}  // namespace
}  // namespace qv::test
