#include "platform/qt/views/directory_treeview.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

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

directory_treeview::directory_treeview(QWidget* parent) : QTreeView(parent) {}

directory_treeview::~directory_treeview() { make_folder_view_ = nullptr; }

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
