#include "platform/qt/views/directory_treeview.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include "platform/qt/views/explorer_model.h"
#include "platform/qt/views/folder_view.h"
#include "platform/qt/views/upload_lists.h"

namespace qv {

namespace {

bool is_folder_row(const QModelIndex& index) {
    auto cookie = cookie_of(index);
    return cookie && !cookie->is_file();
}

}  // namespace

QStringList dragged_local_paths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo::exists(path)) paths.append(path);
    }
    return paths;
}

directory_treeview::directory_treeview(QWidget* parent) : QTreeView(parent), cell_sizes_(new cell_size_cache(this)) {
    setItemDelegate(cell_sizes_);
}

void directory_treeview::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::LayoutDirectionChange:
        cell_sizes_->forget();
        break;
    default:
        break;
    }
    QTreeView::changeEvent(event);
}

directory_treeview::~directory_treeview() { make_folder_view_ = nullptr; }

// QTreeView finds a row in its layout by a linear search from the row it
// found last: in a folder of a million rows a row far from that one costs a
// read of the whole layout, and one End or Home asks for several such rows
// (the old and the new current row, the row under the mouse, the old
// selection). With rows of one height the place is counted from the model
// instead (its folder rows only), and the rectangle taken only where the
// tree's own hit test (indexAt, a division) puts exactly that row at exactly
// those edges; anything else is left to QTreeView.
QRect directory_treeview::visualRect(const QModelIndex& index) const {
    const QRect counted = counted_rect(index);
    return counted.isValid() ? counted : QTreeView::visualRect(index);
}

QRect directory_treeview::counted_rect(const QModelIndex& index) const {
    const auto* rows = qobject_cast<const explorer_model*>(model());
    if (!rows || !index.isValid() || index.model() != rows || !uniformRowHeights() || rootIndex().isValid() ||
        header()->isSectionHidden(index.column()) || isFirstColumnSpanned(index.row(), index.parent()))
        return QRect();
    indexAt(QPoint());  // lays out what is pending first, as QTreeView::visualRect does
    const int place = rows->shown_place(index, [this](const QModelIndex& row) { return isExpanded(row); });
    if (place < 0) return QRect();
    const int x = columnViewportPosition(index.column());
    const auto at = [this, x](int y) { return indexAt(QPoint(x, y)); };
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (row_height_ <= 0 || attempt > 0) row_height_ = indexRowSizeHint(rows->index(0, 0, QModelIndex()));
        const int h = row_height_;
        if (h <= 0) return QRect();
        const int offset = verticalScrollBar()->value();
        const int top = verticalScrollMode() == ScrollPerItem ? h * (place - offset) : place * h - offset;
        // The edge above is only probed below the first row: a hit test just
        // above the first row finds that row when scrolled by pixels.
        if (at(top) != index || at(top + h - 1) != index || at(top + h) == index ||
            (place > 0 && at(top - 1) == index))
            continue;
        int left = x;
        int width = columnWidth(index.column());
        const int tree_column = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
        if (index.column() == tree_column) {
            int level = rootIsDecorated() ? 1 : 0;
            for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) ++level;
            width -= level * indentation();
            if (!isRightToLeft()) left += level * indentation();
        }
        return QRect(left, top, width, h);
    }
    return QRect();
}

void directory_treeview::set_sources(const folder_views* views, folder_view_maker make_folder_view) {
    folder_views_ = views;
    make_folder_view_ = std::move(make_folder_view);
}

void directory_treeview::dragEnterEvent(QDragEnterEvent* event) {
    if (!dragged_local_paths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void directory_treeview::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        QTreeView::dragMoveEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    const QModelIndex row = index.isValid() ? index.sibling(index.row(), 0) : index;
    if (row.isValid() && row == checked_drop_index()) {
        event->acceptProposedAction();
        return;
    }
    if (row.isValid() && is_folder_row(row)) {
        event->acceptProposedAction();
        clear_highlight();
        drop_index_ = row;
        selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return;
    }
    // Empty space, a file row or a placeholder: no drop here; the highlight stays.
    event->ignore();
}

void directory_treeview::dragLeaveEvent(QDragLeaveEvent* event) {
    clear_highlight();
    QTreeView::dragLeaveEvent(event);
}

void directory_treeview::dropEvent(QDropEvent* event) {
    // The highlighted row, followed through the rows inserted or removed since
    // the last move; gone (its node rebuilt) means no upload rather than a
    // drop on whatever row took its place.
    const QModelIndex target = checked_drop_index();
    const QStringList paths = dragged_local_paths(event->mimeData());
    clear_highlight();
    if (!target.isValid() || paths.isEmpty()) return;
    event->acceptProposedAction();

    const file_desc cookie = *cookie_of(target);
    std::shared_ptr<folder_view> view;
    if (folder_views_) {
        auto it = folder_views_->find(cookie.folder_id());
        if (it != folder_views_->end()) view = it->second;
    }
    if (!view && make_folder_view_) view = make_folder_view_(target, cookie);
    if (!view || !view->folder_viewmodel()) return;

    upload_lists lists = make_upload_lists(paths);
    if (lists.empty()) return;
    view->folder_viewmodel()->upload_all(lists.base, lists.files, lists.folders);
}

QModelIndex directory_treeview::checked_drop_index() const {
    // A persistent index follows its row through inserts and removals and
    // becomes invalid when the row goes.
    if (!drop_index_.isValid()) return QModelIndex();
    const QModelIndex index = drop_index_;
    return is_folder_row(index) ? index : QModelIndex();
}

void directory_treeview::clear_highlight() {
    if (drop_index_.isValid() && selectionModel())
        selectionModel()->select(QModelIndex(drop_index_), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    drop_index_ = QPersistentModelIndex();
}

}  // namespace qv
