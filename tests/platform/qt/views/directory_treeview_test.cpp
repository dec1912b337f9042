// Dragging local files and folders onto the explorer's tree, with synthetic
// drag-and-drop events.
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/qt/views/directory_treeview.h"
#include "platform/qt/views/folder_view.h"
#include "qt_test_support.h"
#include "support/recording_viewmodels.h"
#include "support/temp_dir.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

// Sends hand-built drag events to a directory_treeview and compares which row it highlights, where
// uploads land and how its row rectangles and cell sizes come out. The fixture registers the
// root's folder_view under id 0 and gives the tree a maker for views of other folders; those views
// fill one shared item model. A drag test calls enter, move and drop in that order, then reads the
// uploads recorded by the viewmodels, the ids in `made` and the tree's drop_index. The size test
// at the end stands apart and builds its own tree and cells.
class treeview_test : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        test_app();
        // The drop tests expect these ids back: a drop on "Tax" must put 9 in `made` and its
        // upload in children[9].
        root_vm->folders = {folder(4, "Album"), folder(9, "Tax")};
        root_vm->files = {file(11, "a.txt")};
        root_view = std::make_shared<folder_view>(std::weak_ptr<folder_view_root>(), owner, 0, root_vm, root_vm,
                                                  &owner->model, icons);
        views[0] = root_view;
        root_vm->set_view(root_view);

        tree.setModel(&owner->model);
        // setModel gives the tree a new selection model, so this hand-over has to come after it.
        owner->model.set_selection_model(tree.selectionModel());
        // The tree holds a pointer to `views`, so a view entered there by the maker can be found
        // on the next drop. Leaving out that entry would make a second drop on "Tax" append
        // another 9 to `made`.
        tree.set_sources(&views, [this](const QModelIndex& item, file_desc cookie) {
            made.push_back(cookie.folder_id());
            // The cast checks nothing at run time: root_vm must hand out
            // recording_folder_viewmodel children.
            auto child = std::static_pointer_cast<recording_folder_viewmodel>(
                root_vm->child_viewmodel(cookie.folder_id())->as_folder_viewmodel());
            auto view = std::make_shared<folder_view>(std::weak_ptr<folder_view_root>(), root_view,
                                                      cookie.folder_id(), child, child, &owner->model, icons);
            views[cookie.folder_id()] = view;
            child->set_view(view);
            (void)item;
            return view;
        });
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree.setSelectionBehavior(QAbstractItemView::SelectRows);
        tree.setAcceptDrops(true);
        tree.resize(400, 300);
        // Rows under a collapsed parent have no rectangle, so the root must be open before
        // point_at can aim at "Album" or "Tax".
        tree.expandAll();
        tree.show();

        QDir().mkpath(QString::fromStdString(dir.file("Photos/2019")));
        QFile f(QString::fromStdString(dir.file("Photos/2019/x.jpg")));
        // A failed ASSERT in SetUp keeps the test body from running. The file stays empty, as the
        // tests compare paths and not contents.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    void TearDown() override {
        // The views and their viewmodels hold each other, as in the explorer until it is cleared.
        for (auto& entry : views) entry.second->release();
        root_vm->view.reset();
        for (auto& child : root_vm->children) child.second->view.reset();
    }

    static folder_row folder(int id, const char* name) {
        folder_row row;
        row.id = id;
        row.name = name;
        return row;
    }
    static file_row file(int id, const char* name) {
        file_row row;
        row.id = id;
        row.name = name;
        return row;
    }

    // Looks at the root and its direct children in the model as it is now, so call it again after
    // rows change. An unknown name gives an invalid index.
    QModelIndex row_index(const QString& name) {
        QModelIndex root = owner->model.index(0, 0);
        if (name == "root") return root;
        for (int i = 0; i < owner->model.rowCount(root); ++i)
            if (owner->model.index(i, 0, root).data().toString() == name) return owner->model.index(i, 0, root);
        return {};
    }
    // In viewport coordinates, like the events, and worked out from the present layout. Take the
    // point before changing rows if the old place is wanted.
    QPoint point_at(const QString& name) { return tree.visualRect(row_index(name)).center(); }

    // The events keep a bare pointer to this data, so the caller must hold the result until the
    // last event that uses it has been sent.
    static std::unique_ptr<QMimeData> urls(const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString& path : paths) list.append(QUrl::fromLocalFile(path));
        data->setUrls(list);
        return data;
    }
    std::unique_ptr<QMimeData> photos() { return urls({QString::fromStdString(dir.file("Photos"))}); }

    bool enter(const QMimeData* data, QPoint at = QPoint(5, 5)) {
        QDragEnterEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        // A scroll area receives drag events through its viewport. sendEvent delivers at once and
        // leaves the event with the caller, so its accepted flag can be read afterwards.
        QCoreApplication::sendEvent(tree.viewport(), &event);
        return event.isAccepted();
    }
    bool move(const QMimeData* data, QPoint at) {
        QDragMoveEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &event);
        return event.isAccepted();
    }
    void drop(const QMimeData* data, QPoint at) {
        QDropEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &event);
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(tree.viewport(), &event);
    }
    // An invalid index counts as not selected, so false can also mean that no such row exists.
    bool selected(const QString& name) { return tree.selectionModel()->isSelected(row_index(name)); }
    // canonicalPath resolves symbolic links, so a temporary directory reached through a link still
    // compares equal to the base of the recorded upload.
    std::string base() const { return QDir(QString::fromStdString(dir.path())).canonicalPath().toStdString(); }

    temp_dir dir;
    std::shared_ptr<root_owner> owner = std::make_shared<root_owner>();
    std::shared_ptr<const row_icon_set> icons = std::make_shared<row_icon_set>();
    std::shared_ptr<recording_folder_viewmodel> root_vm = std::make_shared<recording_folder_viewmodel>(0);
    std::shared_ptr<folder_view> root_view;
    directory_treeview::folder_views views;
    std::vector<int> made;
    // Declared last and so destroyed first, while the model and the `views` map it points to still
    // exist.
    directory_treeview tree;
};

TEST_F(treeview_test, a_drag_of_text_or_remote_urls_is_refused_at_enter) {
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(enter(&text));
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a.jpg")});
    EXPECT_FALSE(enter(&remote));
    EXPECT_FALSE(enter(urls({QString::fromStdString(dir.file("missing"))}).get()));
    // One existing local path is enough, even beside a missing one.
    EXPECT_TRUE(enter(urls({QString::fromStdString(dir.file("missing")), QString::fromStdString(dir.file("Photos"))}).get()));
}

TEST_F(treeview_test, moving_over_a_folder_row_highlights_it_and_other_rows_refuse) {
    auto data = photos();
    ASSERT_TRUE(enter(data.get()));
    EXPECT_TRUE(move(data.get(), point_at("Album")));
    EXPECT_TRUE(selected("Album"));
    EXPECT_EQ(tree.drop_index(), row_index("Album"));

    int changes = 0;
    QObject counting;  // ends the count with the test body
    QObject::connect(tree.selectionModel(), &QItemSelectionModel::selectionChanged, &counting, [&] { ++changes; });
    EXPECT_TRUE(move(data.get(), point_at("Album") + QPoint(3, 0)));  // same row: no re-selection
    // The counter was connected after the first move had selected "Album", so a count of 0 speaks
    // for the second move alone.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(move(data.get(), point_at("a.txt")));  // a file row takes no drop
    // A refused row does not take the highlight away; it stays on "Album" until another folder row
    // accepts the drag.
    EXPECT_TRUE(selected("Album"));
    EXPECT_TRUE(move(data.get(), point_at("Tax")));
    EXPECT_FALSE(selected("Album"));
    EXPECT_TRUE(selected("Tax"));
}

TEST_F(treeview_test, a_drop_on_the_root_row_uploads_into_folder_zero_and_clears_the_highlight) {
    auto data = photos();
    enter(data.get());
    ASSERT_TRUE(move(data.get(), point_at("root")));
    drop(data.get(), point_at("root"));
    ASSERT_EQ(root_vm->uploads.size(), 1u);
    EXPECT_EQ(root_vm->uploads[0].base, base());
    // Paths are relative to the base, which is the directory holding the dropped folder: dropping
    // Photos gives "Photos/2019/x.jpg", and the parent "Photos" is listed before "Photos/2019".
    EXPECT_EQ(root_vm->uploads[0].files, (std::vector<std::string>{"Photos/2019/x.jpg"}));
    EXPECT_EQ(root_vm->uploads[0].folders, (std::vector<std::string>{"Photos", "Photos/2019"}));
    EXPECT_FALSE(selected("root"));
    EXPECT_FALSE(tree.drop_index().isValid());
}

TEST_F(treeview_test, a_folder_never_opened_gets_its_view_first_then_the_upload) {
    auto data = photos();
    enter(data.get());
    ASSERT_TRUE(move(data.get(), point_at("Tax")));
    drop(data.get(), point_at("Tax"));
    EXPECT_EQ(made, std::vector<int>{9});
    // Checked first because operator[] on a missing key would insert a null pointer, and the next
    // line would dereference it.
    ASSERT_TRUE(root_vm->children.count(9));
    EXPECT_EQ(root_vm->children[9]->uploads.size(), 1u);
    EXPECT_TRUE(root_vm->uploads.empty());
    EXPECT_FALSE(selected("Tax"));

    // The second drop finds the registered view.
    enter(data.get());
    move(data.get(), point_at("Tax"));
    drop(data.get(), point_at("Tax"));
    EXPECT_EQ(made, std::vector<int>{9});
    EXPECT_EQ(root_vm->children[9]->uploads.size(), 2u);
}

TEST_F(treeview_test, the_drop_goes_to_the_highlighted_folder_while_rows_are_inserted_above_it) {
    auto data = photos();
    enter(data.get());
    ASSERT_TRUE(move(data.get(), point_at("Tax")));
    // The listing changes under the drag: a folder row appears above "Tax".
    root_view->on_folder_added(0, folder(2, "Aardvark"));
    drop(data.get(), point_at("Album"));  // the pointer now lies over the row that moved under it
    // The rows were Album, Tax, a.txt. Aardvark pushes them down by one, so Album's centre is now
    // where Tax's was. The drop must follow the remembered row (9) and not the point (4).
    EXPECT_EQ(made, std::vector<int>{9});
    EXPECT_EQ(root_vm->children[9]->uploads.size(), 1u);
    EXPECT_FALSE(selected("Tax"));
}

// A listing given again keeps the highlighted folder row while that folder
// is still listed: the drop goes to it. A listing without it, or a drag that
// leaves the tree, uploads nothing.
TEST_F(treeview_test, a_relisted_target_takes_the_drop_and_a_removed_target_or_a_drag_that_leaves_uploads_nothing) {
    auto data = photos();
    enter(data.get());
    ASSERT_TRUE(move(data.get(), point_at("Tax")));
    root_view->on_contents_change(root_vm->folders, root_vm->files);  // the same rows again
    drop(data.get(), point_at("Tax"));
    EXPECT_EQ(made, std::vector<int>{9});
    ASSERT_TRUE(root_vm->children.count(9));
    EXPECT_EQ(root_vm->children[9]->uploads.size(), 1u);

    enter(data.get());
    ASSERT_TRUE(move(data.get(), point_at("Album")));
    // Taken while "Album" is still listed; after the next call row_index would find nothing to
    // measure.
    const QPoint over_album = point_at("Album");
    root_view->on_contents_change({folder(9, "Tax")}, root_vm->files);  // the highlighted row is gone
    drop(data.get(), over_album);  // the pointer now lies over "Tax"
    EXPECT_EQ(made, std::vector<int>{9});
    // Still the one upload from the first drop: losing the target must not redirect the drop to
    // the row now under the pointer.
    EXPECT_EQ(root_vm->children[9]->uploads.size(), 1u);
    EXPECT_TRUE(root_vm->uploads.empty());

    enter(data.get());
    ASSERT_TRUE(move(data.get(), point_at("Tax")));
    leave();
    EXPECT_FALSE(selected("Tax"));
    EXPECT_FALSE(tree.drop_index().isValid());
    // No enter or move comes after the leave, so there is no target although the point lies on
    // "Tax".
    drop(data.get(), point_at("Tax"));
    EXPECT_EQ(root_vm->children[9]->uploads.size(), 1u);
}

// The tree counts a row's rectangle from the model instead of searching its
// layout: every shown row, at the top, middle and end of a long folder, with
// an expanded sub-folder and an expanded node that shows its placeholder
// above them, in both scroll modes, gets the rectangle QTreeView finds.
TEST_F(treeview_test, a_row_rectangle_counted_from_the_model_is_the_one_the_tree_lays_out) {
    tree.setUniformRowHeights(true);
    std::vector<file_row> many;
    // Ids run from 100 to 3099, clear of the folder and file ids 4, 9 and 40 to 42 used beside
    // them.
    for (int i = 0; i < 3000; ++i) many.push_back(file(100 + i, ("f" + std::to_string(i)).c_str()));
    root_view->on_contents_change({folder(4, "Album"), folder(9, "Tax")}, many);
    auto album = std::make_shared<folder_view>(std::weak_ptr<folder_view_root>(), root_view, 4, root_vm, root_vm,
                                               &owner->model, icons);
    views[4] = album;
    tree.expand(row_index("Album"));
    album->on_contents_change({folder(40, "Inner")}, {file(41, "i1"), file(42, "i2")});
    // Plain indexes do not follow row changes, so these are taken once both listings are in place.
    const QModelIndex album_row = row_index("Album");
    const QModelIndex inner = owner->model.index(0, 0, album_row);
    tree.expand(inner);  // no view of its own: its placeholder row shows
    // The tree puts off part of its layout to the event loop; this lets it finish before
    // rectangles are compared.
    QCoreApplication::processEvents();

    const QModelIndex root = row_index("root");
    std::vector<QModelIndex> rows = {root, album_row, inner, owner->model.index(0, 0, inner),
                                     owner->model.index(2, 0, album_row), row_index("Tax")};
    // Album and Tax are the root's rows 0 and 1, so file f is at row 2 + f, and 2999 is the last
    // row, 3001.
    for (int f : {0, 1, 1500, 2999}) rows.push_back(owner->model.index(2 + f, 0, root));
    for (QAbstractItemView::ScrollMode mode : {QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel}) {
        tree.setVerticalScrollMode(mode);
        QScrollBar* bar = tree.verticalScrollBar();
        // The bar counts rows in one mode and pixels in the other, so the three positions are
        // worked out anew from its maximum for each mode.
        for (int value : {0, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(value);
            for (const QModelIndex& row : rows)
                for (int column : {0, 1}) {
                    const QModelIndex cell = row.sibling(row.row(), column);
                    SCOPED_TRACE(cell.data().toString().toStdString() + " at " + std::to_string(value));
                    // The qualified call bypasses the tree's own override and gives Qt's answer to
                    // compare with.
                    EXPECT_EQ(tree.counted_rect(cell), tree.QTreeView::visualRect(cell));
                    EXPECT_EQ(tree.visualRect(cell), tree.QTreeView::visualRect(cell));
                }
        }
    }
    // The rows of a collapsed folder are not shown: no rectangle either way.
    tree.collapse(album_row);
    const QModelIndex hidden = owner->model.index(2, 0, album_row);
    EXPECT_FALSE(tree.counted_rect(hidden).isValid());
    EXPECT_FALSE(tree.visualRect(hidden).isValid());
    // TearDown releases this view again through views[4], so release() has to bear a second call.
    album->release();
}

// The tree's delegate remembers the sizes it measured: each cell's size is the
// one Qt's own delegate measures, for a table of cells, when asked again,
// after a cell's text changed and after the tree's font changed.
TEST(cell_size_cache_test, sizes_equal_the_styled_delegates_through_changes_and_a_font_change) {
    // Without the fixture the test must create the application itself, before the first widget or
    // pixmap.
    test_app();
    directory_treeview tree;
    QStandardItemModel cells;
    QPixmap square(16, 16), small(8, 5);
    square.fill(Qt::red);
    small.fill(Qt::blue);
    // Several cells share a text but differ in icon or alignment, so a size remembered by text
    // alone could be given to the wrong cell.
    const struct {
        const char* text;
        QIcon icon;
        bool right;
    } table[] = {{"", QIcon(), false},
                 {"a", QIcon(), false},
                 {"IMG_100001.jpg", QIcon(square), false},
                 {"IMG_100001.jpg", QIcon(small), false},
                 {"IMG_100001.jpg", QIcon(), true},
                 {"A rather long folder name with spaces and 12345", QIcon(square), false},
                 {"12.4 MB", QIcon(), true},
                 {"\xc3\xa9t\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac", QIcon(), false}};
    for (const auto& row : table) {
        // appendRow passes the item to the model. Rows follow the table's order, so row 2 below is
        // "IMG_100001.jpg" with the square icon.
        auto* item = new QStandardItem(row.icon, QString::fromUtf8(row.text));
        if (row.right) item->setTextAlignment(Qt::AlignRight);
        cells.appendRow(item);
    }
    tree.setModel(&cells);
    QStyledItemDelegate plain;
    // Built anew on each call so that it picks up the tree's present font. initFrom copies the
    // font metrics but not the font, hence the separate assignment.
    auto option = [&tree] {
        QStyleOptionViewItem o;
        o.initFrom(&tree);
        o.widget = &tree;
        o.font = tree.font();
        o.decorationSize = QSize(16, 16);
        return o;
    };
    auto expect_measured = [&](const char* when) {
        // The second pass asks for the same cells again, when their sizes may come from memory.
        for (int pass = 0; pass < 2; ++pass)
            for (int row = 0; row < cells.rowCount(); ++row) {
                const QModelIndex cell = cells.index(row, 0);
                EXPECT_EQ(tree.itemDelegate()->sizeHint(option(), cell), plain.sizeHint(option(), cell))
                    << when << ", row " << row << ", pass " << pass;
            }
    };
    expect_measured("first");
    // Without this, the comparisons would also pass if nothing were ever remembered.
    EXPECT_GT(tree.cell_sizes().remembered(), 0);
    const int before = tree.itemDelegate()->sizeHint(option(), cells.index(2, 0)).width();
    cells.item(2)->setText(QStringLiteral("IMG_100001 renamed to something longer.jpg"));
    expect_measured("after a rename");
    // Shows that the rename really changed the size, so a stale one would have failed the
    // comparison above.
    EXPECT_GT(tree.itemDelegate()->sizeHint(option(), cells.index(2, 0)).width(), before);
    QFont large = tree.font();
    large.setPointSize(large.pointSize() * 3);
    tree.setFont(large);
    expect_measured("after a font change");
}

}  // namespace
}  // namespace qv::test
