// The explorer's tree widget: a QTreeView that also takes local files and
// folders dragged from the desktop. While a drag moves over the tree it
// highlights (selects) the folder row under the cursor; a drop uploads the
// dropped files and folder trees into that folder through its viewmodel's
// upload_all. Other drag data is refused.
//
// The highlighted row is held as a persistent index, so rows inserted or
// removed under a drag never shift the drop to a neighbouring folder; the
// highlight is cleared when the drag leaves the tree, and the row is checked
// again at drop time. Its cells are measured through a cell_size_cache,
// forgotten whenever the tree's style, font or direction changes. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include <QPersistentModelIndex>
#include <QTreeView>

#include "platform/qt/views/cell_size_cache.h"
#include "platform/qt/views/file_desc.h"

namespace qv {

class folder_view;

class directory_treeview : public QTreeView {
    Q_OBJECT
public:
    using folder_views = std::unordered_map<int, std::shared_ptr<folder_view>>;
    // The folder view of a folder row, made and registered when needed;
    // null when there is none.
    using folder_view_maker = std::function<std::shared_ptr<folder_view>(const QModelIndex&, file_desc)>;

    explicit directory_treeview(QWidget* parent = nullptr);
    ~directory_treeview() override;

    void set_sources(const folder_views* views, folder_view_maker make_folder_view);

    // The folder row the current drag highlights; invalid when none.
    QModelIndex drop_index() const { return drop_index_; }

    // QTreeView's rectangle of a row, counted from the explorer's model
    // where it can be (see counted_rect).
    QRect visualRect(const QModelIndex& index) const override;
    // The rectangle of `index` from its place among the shown rows, checked
    // against the tree's own layout; invalid where it cannot be counted so
    // (public for the tests, which hold it against QTreeView's).
    QRect counted_rect(const QModelIndex& index) const;

    // Lays out the rows now when a change of the model left the layout for
    // later; nothing otherwise.
    void lay_out_pending_rows() { executeDelayedItemsLayout(); }

    const cell_size_cache& cell_sizes() const { return *cell_sizes_; }

protected:
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The highlighted row as a folder row index; invalid when it is gone or no longer a folder row.
    QModelIndex checked_drop_index() const;
    void clear_highlight();

    cell_size_cache* cell_sizes_;  // the item delegate, a child of the tree
    const folder_views* folder_views_ = nullptr;
    folder_view_maker make_folder_view_;
    QPersistentModelIndex drop_index_;
    mutable int row_height_ = 0;  // the rows' one height, as last found
};

// The local files and folders a drag carries: the local paths of its file
// URLs that exist, in order.
QStringList dragged_local_paths(const QMimeData* data);

}  // namespace qv
