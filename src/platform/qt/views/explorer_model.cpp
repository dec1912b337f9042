/*
 * Answers a tree view's questions about folders and files straight from the attached folder views,
 * with small nodes standing for the folders. An index points at the node that lists its row;
 * index() and child_node() go down from a row to the node below it, parent() goes back up by
 * asking the view above for the folder's row. Structural changes first flush the gathered cell
 * changes, then run the caller's change between Qt's begin and end calls, and drop the cached last
 * parent, which is keyed by a row number. Nodes are made on first use and live until
 * set_root_shown clears them.
 */
#include "platform/qt/views/explorer_model.h"

#include <algorithm>
#include <vector>

#include <QBrush>
#include <QColor>

#include "platform/qt/views/file_desc.h"
#include "platform/qt/views/folder_view.h"

namespace qv {

namespace {

// The shared text colour of the tree's own rows.
const QColor text_colour(0x33, 0x33, 0x33);

constexpr Qt::ItemFlags root_flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled |
                                     Qt::ItemIsDropEnabled;
// Without ItemIsSelectable the placeholder cannot enter a selection, while a drop on it is still
// possible.
constexpr Qt::ItemFlags placeholder_flags =
    Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;

}  // namespace

// The two look-ups that the tree's layout makes for every row (through
// index and flags), kept inline.
inline folder_view* explorer_model::shown_view(const node* under) const {
    folder_view* v = under->view;  // null for the top
    return v && v->rows_shown() ? v : nullptr;
}

// The order of the tests matters: a node hidden by replace_children counts 0 whatever its view
// holds, and the top has no view to ask. A folder whose view is missing or has not shown its rows
// counts 1, the placeholder.
inline int explorer_model::child_count(const node* under) const {
    if (under == hidden_) return 0;
    if (under == &top_) return root_shown_ ? 1 : 0;
    const folder_view* v = shown_view(under);
    return v ? v->child_rows() : 1;
}

explorer_model::explorer_model(QObject* parent) : QAbstractItemModel(parent) {
    flush_timer_.setSingleShot(true);
    flush_timer_.setInterval(0);
    connect(&flush_timer_, &QTimer::timeout, this, &explorer_model::flush_cell_changes);
}

explorer_model::~explorer_model() = default;

void explorer_model::set_root_shown(bool shown) {
    if (shown == root_shown_) return;
    // Gathered changes name their nodes by address, so they are announced while those nodes still
    // exist.
    flush_cell_changes();
    beginResetModel();
    root_shown_ = shown;
    // views_ is kept: find_child_node takes the view from it again when a node is remade.
    nodes_.clear();
    placeholder_nodes_.clear();
    pending_.clear();
    last_parent_key_ = nullptr;
    endResetModel();
    emit rows_changed();
}

// The root row is listed by the invisible top, so its index points at top_ and not at the node of
// folder 0.
QModelIndex explorer_model::root_index() const { return root_shown_ ? createIndex(0, 0, &top_) : QModelIndex(); }

void explorer_model::attach(folder_view* view) {
    auto take = [this, view] {
        // The map and the node's own copy change together, because shown_view reads the copy
        // alone.
        views_[view->folder_id()] = view;
        auto known = nodes_.find(view->folder_id());
        if (known != nodes_.end()) known->second.view = view;
        last_parent_key_ = nullptr;
    };
    // A view that replaces one whose rows are shown: the node goes back to its placeholder.
    folder_view* earlier = view_of(view->folder_id());
    const QModelIndex node = earlier && earlier->rows_shown() ? earlier->own_node_index() : QModelIndex();
    if (node.isValid())
        replace_children(node, take);
    else
        take();
}

void explorer_model::detach(folder_view* view) {
    auto found = views_.find(view->folder_id());
    // A view that a later attach has replaced must not take its successor out of the map.
    if (found == views_.end() || found->second != view) return;
    // The branch below that calls forget directly has no flush of its own.
    flush_cell_changes();
    // The node goes back to its placeholder.
    const QModelIndex node = view->rows_shown() ? view->own_node_index() : QModelIndex();
    auto forget = [&] {
        views_.erase(found);
        auto known = nodes_.find(view->folder_id());
        if (known != nodes_.end()) known->second.view = nullptr;
    };
    if (node.isValid())
        replace_children(node, forget);
    else
        forget();
    last_parent_key_ = nullptr;
}

folder_view* explorer_model::view_of(int folder_id) const {
    auto found = views_.find(folder_id);
    return found == views_.end() ? nullptr : found->second;
}

// ---- changes ----------------------------------------------------------------------

void explorer_model::insert_rows(const QModelIndex& node, int first, int last, const std::function<void()>& apply) {
    // The gathered row numbers count the rows as they stand before this change, so they go out
    // first.
    flush_cell_changes();
    beginInsertRows(node, first, last);
    apply();
    // A cached parent may have moved: after one row is inserted at 0, the folder cached for row 3
    // is at row 4, and child_node would give it for the wrong row. The cache is dropped before
    // endInsertRows, whose listeners ask for indexes at once.
    last_parent_key_ = nullptr;
    endInsertRows();
    emit rows_changed();
}

// Qt expects rows first..last to be still there at beginRemoveRows, so `apply` has to take out
// exactly those rows, and it runs after the begin call.
void explorer_model::remove_rows(const QModelIndex& node, int first, int last, const std::function<void()>& apply) {
    flush_cell_changes();
    beginRemoveRows(node, first, last);
    apply();
    last_parent_key_ = nullptr;
    endRemoveRows();
    emit rows_changed();
}

// The row count before and after may differ, hence a removal followed by an insertion: a
// placeholder that gives way to a view of 5 rows is told as remove 0..0, then insert 0..4. In
// between, hidden_ makes child_count answer 0, so the model agrees with what it has announced.
void explorer_model::replace_children(const QModelIndex& node, const std::function<void()>& apply) {
    flush_cell_changes();
    // The parameter hides the type of the same name, so `struct` is needed to reach the type.
    const struct node* children = child_node(node);
    // No folder row means no rows on show: the change is applied without any announcement, and
    // rows_changed is not emitted.
    if (!children) {
        apply();
        last_parent_key_ = nullptr;
        return;
    }
    const int before = child_count(children);
    if (before > 0) {
        beginRemoveRows(node, 0, before - 1);
        // Set after the begin call, whose listeners still see the old rows, and before the end
        // call, whose listeners must find none.
        hidden_ = children;
        endRemoveRows();
    }
    hidden_ = children;
    apply();
    last_parent_key_ = nullptr;
    // Lifted for a moment to count the new rows; no signal goes out until the node is hidden
    // again.
    hidden_ = nullptr;
    const int after = child_count(children);
    if (after > 0) {
        hidden_ = children;
        beginInsertRows(node, 0, after - 1);
        // The mirror image of the removal: the node is empty through beginInsertRows and filled by
        // the time endInsertRows tells the listeners.
        hidden_ = nullptr;
        endInsertRows();
    }
    hidden_ = nullptr;
    emit rows_changed();
}

void explorer_model::cells_changed(const QModelIndex& node, int first, int last, int columns, bool entry) {
    struct node* children = child_node(node);
    if (children) {
        auto found = pending_.find(children);
        if (found == pending_.end()) {
            pending_.emplace(children, pending{first, last, columns});
        } else {
            // Ranges are joined into one that covers both: changes of row 2 and of row 9 are
            // announced as 2..9, with the wider of the two column counts.
            found->second.first = std::min(found->second.first, first);
            found->second.last = std::max(found->second.last, last);
            found->second.columns = std::max(found->second.columns, columns);
        }
        // A timer already running is left alone, so later changes join the flush that is due.
        if (!flush_timer_.isActive()) flush_timer_.start();
    }
    // Sent at once and even when no node was found; only the cell change itself waits for the
    // timer.
    if (entry) emit rows_changed();
}

void explorer_model::flush_cell_changes() {
    flush_timer_.stop();
    if (pending_.empty()) return;
    std::unordered_map<node*, pending> due;
    // Listeners of dataChanged may report new changes. Those go into the emptied pending_, and the
    // loop below runs over a map that nobody else touches.
    due.swap(pending_);
    for (const auto& entry : due) {
        const node* n = entry.first;
        QModelIndex parent_index;
        if (n->parent == &top_) {
            parent_index = root_index();
        } else {
            const folder_view* v = shown_view(n->parent);
            const int row = v ? v->row_of_folder(n->folder) : -1;
            if (row >= 0) parent_index = createIndex(row, 0, n->parent);
        }
        // parent_index serves this test alone: a folder that its parent's view no longer lists has
        // no place in the tree, so its rows are not announced.
        if (!parent_index.isValid() && n->folder != 0) continue;
        const int rows = child_count(n);
        // The range is cut to the rows the node has now: with 6 rows left, 4..9 becomes 4..5, and
        // 7..9 is dropped by the next test.
        const int last = std::min(entry.second.last, rows - 1);
        if (entry.second.first > last) continue;
        // One row's cells are told one by one: the view repaints a single
        // cell where it shows it (and nothing where it does not), but
        // repaints its whole viewport for a range.
        if (entry.second.first == last) {
            // The changed columns are the last ones: a count of 1 starts at column 1 (detail), a
            // count of 2 at column 0.
            for (int column = 2 - entry.second.columns; column < 2; ++column) {
                const QModelIndex cell = createIndex(last, column, const_cast<node*>(n));
                emit dataChanged(cell, cell);
            }
            continue;
        }
        emit dataChanged(createIndex(entry.second.first, 2 - entry.second.columns, const_cast<node*>(n)),
                         createIndex(last, 1, const_cast<node*>(n)));
    }
}

// ---- structure --------------------------------------------------------------------

int explorer_model::folder_at(const node* under, int row) const {
    if (under == &top_) return row == 0 && root_shown_ ? 0 : -1;
    const folder_view* v = shown_view(under);
    return v ? v->folder_at_row(row) : -1;
}

explorer_model::node* explorer_model::find_child_node(const QModelIndex& index) const {
    // Rows hang below column 0 alone, and the internal pointer of another model's index is no
    // node.
    if (!index.isValid() || index.column() != 0 || index.model() != this) return nullptr;
    const void* key = index.internalPointer();
    const int folder = folder_at(node_of(index), index.row());
    if (folder < 0) return nullptr;
    node& n = nodes_[folder];
    // A node just made by the look-up above still has folder -1, which marks it as new.
    if (n.folder != folder) {
        n.folder = folder;
        n.view = view_of(folder);
    }
    // Set again at each full look-up, so a folder now listed under another node gets its new
    // parent.
    n.parent = node_of(index);
    last_parent_key_ = key;
    last_parent_row_ = index.row();
    last_parent_node_ = &n;
    return &n;
}

int explorer_model::folder_rows(const QModelIndex& parent) const {
    if (!parent.isValid()) return child_count(&top_);
    const node* under = child_node(parent);
    const folder_view* v = under ? shown_view(under) : nullptr;
    // A view that reports a listing failure counts as having no folder rows.
    return v && v->listing_failure().empty() ? static_cast<int>(v->folder_count()) : 0;
}

// The candidates are the folders that have a view (a folder row the
// explorer expands gets one) and the nodes whose placeholder row the tree
// has laid out, not every folder row before `before`, so that a row beside
// 100,000 sibling folders costs a look at the few that were ever expanded.
int explorer_model::shown_below_folders(const QModelIndex& parent, int before,
                                        const std::function<bool(const QModelIndex&)>& expanded) const {
    if (!parent.isValid()) {
        int below = 0;
        const int folders = std::min(before, folder_rows(parent));
        for (int row = 0; row < folders; ++row) below += shown_below(index(row, 0, parent), expanded);
        return below;
    }
    const node* under = child_node(parent);
    const folder_view* v = under ? shown_view(under) : nullptr;
    if (!v || !v->listing_failure().empty()) return 0;
    std::vector<int> rows;
    auto candidate = [&](const node& n) {
        // The views and placeholder nodes come from the whole tree; those listed under other nodes
        // drop out here.
        if (n.parent != under) return;
        const int row = v->row_of_folder(n.folder);
        if (row >= 0 && row < before) rows.push_back(row);
    };
    for (const auto& entry : views_) {
        const auto known = nodes_.find(entry.first);
        if (known != nodes_.end()) candidate(known->second);
    }
    // A node with a view was already a candidate in the loop above.
    for (const node* n : placeholder_nodes_)
        if (!n->view) candidate(*n);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int below = 0;
    for (int row : rows) below += shown_below(index(row, 0, parent), expanded);
    return below;
}

int explorer_model::shown_below(const QModelIndex& folder,
                                const std::function<bool(const QModelIndex&)>& expanded) const {
    if (!expanded(folder)) return 0;
    const int rows = rowCount(folder);
    // A folder of 3 rows whose first is an expanded sub-folder of 2 rows gives 3 + 2 = 5.
    return rows + shown_below_folders(folder, rows, expanded);
}

int explorer_model::shown_place(const QModelIndex& index,
                                const std::function<bool(const QModelIndex&)>& expanded) const {
    if (!index.isValid() || index.model() != this) return -1;
    const QModelIndex above = parent(index);
    int place = 0;
    if (above.isValid()) {
        if (!expanded(above)) return -1;
        place = shown_place(above, expanded);
        if (place < 0) return -1;
        ++place;
    }
    // With the root row at 0, take row 2 beneath it, where row 0 is an expanded folder of 3 rows:
    // the parent's place plus one is 1, the rows below the earlier folder add 3, the row number
    // adds 2, giving 6.
    return place + shown_below_folders(above, index.row(), expanded) + index.row();
}

// A layout asks for every row of an expanded node in turn: the node's view
// is looked at once per call.
QModelIndex explorer_model::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > 1) return QModelIndex();
    node* under = parent.isValid() ? child_node(parent) : &top_;
    if (!under || under == hidden_) return QModelIndex();
    if (under == &top_) return row < child_count(under) ? createIndex(row, column, under) : QModelIndex();
    if (const folder_view* v = shown_view(under))
        return row < v->child_rows() ? createIndex(row, column, under) : QModelIndex();
    if (row > 0) return QModelIndex();
    // A node without a view is not found through views_, so it is noted here for
    // shown_below_folders to count its placeholder row.
    placeholder_nodes_.insert(under);
    return createIndex(row, column, under);
}

// A row's neighbour shares its node: no look-up of the parent.
QModelIndex explorer_model::sibling(int row, int column, const QModelIndex& index) const {
    if (!index.isValid() || row < 0 || column < 0 || column > 1) return QModelIndex();
    // The given index already stands for this row, so no count is needed.
    if (row == index.row()) return createIndex(row, column, index.internalPointer());
    if (row >= child_count(node_of(index))) return QModelIndex();
    return createIndex(row, column, index.internalPointer());
}

QModelIndex explorer_model::parent(const QModelIndex& child) const {
    if (!child.isValid()) return QModelIndex();
    const node* under = node_of(child);
    if (under == &top_) return QModelIndex();
    if (under->parent == &top_) return root_index();
    const folder_view* v = shown_view(under->parent);
    // The folder's row is asked for anew on each call, so it stays right after insertions above
    // it; a folder no longer listed gives an invalid index.
    const int row = v ? v->row_of_folder(under->folder) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, 0, under->parent);
}

int explorer_model::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return child_count(&top_);
    const node* under = child_node(parent);
    return under ? child_count(under) : 0;
}

int explorer_model::columnCount(const QModelIndex&) const { return 2; }

bool explorer_model::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant explorer_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const node* under = node_of(index);
    if (under == &top_) {
        if (role == cookie_role) return file_desc::for_folder(0).to_variant();
        if (index.column() != 0) return QVariant();
        if (role == Qt::DisplayRole) return QStringLiteral("root");
        if (role == Qt::ForegroundRole) return QBrush(text_colour);
        return QVariant();
    }
    if (const folder_view* v = shown_view(under)) return v->row_data(index.row(), index.column(), role);
    // No cookie is returned for a placeholder, so cookie_of gives nothing and callers can tell it
    // from a real row.
    if (index.column() != 0) return QVariant();
    if (role == Qt::DisplayRole)
        return under->folder == 0 ? QString::fromLatin1(waiting_text) : QString::fromLatin1(folder_view::placeholder_text);
    if (role == Qt::ForegroundRole && under->folder == 0) return QBrush(text_colour);
    return QVariant();
}

Qt::ItemFlags explorer_model::flags(const QModelIndex& index) const {
    // An invalid index stands for the empty area of the view, which takes drops too.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const node* under = node_of(index);
    if (under == &top_) return root_flags;
    if (const folder_view* v = shown_view(under)) return v->row_flags(index.row(), index.column());
    return placeholder_flags;
}

QVariant explorer_model::headerData(int, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString();
    return QVariant();
}

}  // namespace qv
