// The explorer's two-column item model (name with icon, detail). It holds no
// item per row: the rows of a folder node are read from the folder_view
// registered for that folder, which keeps them as its viewmodel last sent
// them. The one top-level row is the "root" row (folder 0); a folder node
// whose view has not shown its rows yet holds one placeholder row ("Please
// wait..." under the root row, "No files" under a folder row).
//
// Changes: a folder view announces its structural changes through
// insert_rows, remove_rows and replace_children (one Qt model change each);
// cell changes are gathered per node and announced once per turn of the event
// loop as one range, so a burst of progress or state changes repaints once.
// rows_changed is emitted once per change of the rows (not per cell change),
// for the header to fit its sections.
//
// Index layout: an index's internal pointer is the node (folder) whose child
// list holds the row; a node remembers its parent node, so parent() costs a
// look-up of the folder among its parent's rows. GUI thread only.
#pragma once

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>

namespace qv {

class folder_view;

class explorer_model : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr const char* waiting_text = "Please wait...";

    explicit explorer_model(QObject* parent = nullptr);
    ~explorer_model() override;

    // Shows or takes away the "root" row (and everything under it).
    void set_root_shown(bool shown);
    QModelIndex root_index() const;

    // The folder view whose rows a folder's node shows; the last attached one per folder.
    void attach(folder_view* view);
    void detach(folder_view* view);
    folder_view* view_of(int folder_id) const;
    template <typename F>
    void for_each_view(F f) const {
        for (const auto& entry : views_) f(entry.second);
    }

    // The selection the tree shows, for the folder views to keep it equal to their viewmodels'.
    void set_selection_model(QItemSelectionModel* selection) { selection_ = selection; }
    QItemSelectionModel* selection_model() const { return selection_; }

    // Structural changes of the rows first..last under `node` (the index of a
    // folder's row); `apply` changes what the node's view holds between the
    // model's begin and end.
    void insert_rows(const QModelIndex& node, int first, int last, const std::function<void()>& apply);
    void remove_rows(const QModelIndex& node, int first, int last, const std::function<void()>& apply);
    // All rows of the node go and the ones `apply` leaves come, as two model changes.
    void replace_children(const QModelIndex& node, const std::function<void()>& apply);
    // Rows first..last of the node changed in `columns` (1: detail only; 2: both);
    // announced at the next turn of the event loop. `entry` marks a change of
    // what the row is (a name), which also fits the header.
    void cells_changed(const QModelIndex& node, int first, int last, int columns, bool entry);
    // Announces the gathered cell changes now.
    void flush_cell_changes();

    // The place of `index` among the rows a tree shows, top to bottom (the
    // "root" row is 0), when the rows that `expanded` names show their own
    // rows; -1 when a parent of it is not expanded. The count visits only the
    // folders that have a view or showed their placeholder (the ones the tree
    // can have expanded), not every sibling folder: a row beside 100,000
    // folders costs what it costs beside ten.
    int shown_place(const QModelIndex& index, const std::function<bool(const QModelIndex&)>& expanded) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void rows_changed();

private:
    struct node {
        int folder = -1;  // -1: the invisible top
        node* parent = nullptr;
        folder_view* view = nullptr;  // views_[folder], kept here for the look-ups a layout makes per row
    };
    struct pending {
        int first, last, columns;
    };

    node* node_of(const QModelIndex& index) const { return static_cast<node*>(index.internalPointer()); }
    // The folder a row under `under` stands for, or -1 (a file, a placeholder, no such row).
    int folder_at(const node* under, int row) const;
    // The node of the folder whose row `index` is, made on first use; null
    // when the row is no folder. A layout asks for the same parent once per
    // row: the last answer is taken again without a call.
    node* child_node(const QModelIndex& index) const {
        if (index.internalPointer() == last_parent_key_ && last_parent_key_ && index.row() == last_parent_row_ &&
            index.column() == 0 && index.model() == this)
            return last_parent_node_;
        return find_child_node(index);
    }
    node* find_child_node(const QModelIndex& index) const;
    // The view whose rows `under`'s node shows, or null while it shows its placeholder.
    folder_view* shown_view(const node* under) const;
    int child_count(const node* under) const;
    // The leading rows under `parent` that may have rows of their own (its folder rows).
    int folder_rows(const QModelIndex& parent) const;
    // The rows shown below the expanded folder rows among the first `before` rows under `parent`.
    int shown_below_folders(const QModelIndex& parent, int before,
                            const std::function<bool(const QModelIndex&)>& expanded) const;
    // The rows shown below an expanded `folder` row, its sub-folders' rows included.
    int shown_below(const QModelIndex& folder, const std::function<bool(const QModelIndex&)>& expanded) const;

    mutable node top_;
    mutable std::unordered_map<int, node> nodes_;  // by folder id; addresses stay
    // The last index() answer's parent, for the run of calls a layout makes.
    mutable const void* last_parent_key_ = nullptr;
    mutable int last_parent_row_ = -1;
    mutable node* last_parent_node_ = nullptr;
    // The nodes whose placeholder row was asked for (shown expanded, as a rule).
    mutable std::unordered_set<const node*> placeholder_nodes_;
    std::unordered_map<int, folder_view*> views_;
    QPointer<QItemSelectionModel> selection_;
    bool root_shown_ = false;
    const node* hidden_ = nullptr;  // a node shown empty between the two halves of replace_children
    std::unordered_map<node*, pending> pending_;
    QTimer flush_timer_;  // zero-time single shot: the next turn of the event loop
};

}  // namespace qv
