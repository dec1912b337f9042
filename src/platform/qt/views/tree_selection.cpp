/*
 * Turns rows of the explorer's tree into folder and file ids by reading their cookies.
 * selected_nodes and current_selection start from the tree's selection, cut down to one index per
 * row, while group_by_folder filters the indexes its caller passes. Where a parent row has no
 * cookie, folder id 0 stands for it.
 */
#include "platform/qt/views/tree_selection.h"

#include <algorithm>
#include <set>

#include <QItemSelectionModel>
#include <QTreeView>

#include "platform/qt/qt_assert.h"

namespace qv {

namespace {

// A row selected across several columns yields one index for each; keeping column 0 counts the row
// once.
QModelIndexList selected_names(const QTreeView& tree) {
    QModelIndexList names;
    if (!tree.selectionModel()) return names;
    for (const QModelIndex& index : tree.selectionModel()->selectedIndexes())
        if (index.column() == 0) names.append(index);
    return names;
}

}  // namespace

int parent_folder_of(const QModelIndex& index) {
    auto parent = cookie_of(index.parent());
    return parent ? parent->folder_id() : 0;
}

std::map<int, std::pair<std::vector<int>, std::vector<int>>> group_by_folder(const QModelIndexList& indexes) {
    std::map<int, std::pair<std::vector<int>, std::vector<int>>> groups;
    for (const QModelIndex& index : indexes) {
        if (index.column() != 0) continue;
        auto cookie = cookie_of(index);
        if (!cookie) continue;
        if (cookie->is_file())
            groups[cookie->folder_id()].second.push_back(cookie->file_id());
        else
            groups[parent_folder_of(index)].first.push_back(cookie->folder_id());
    }
    return groups;
}

std::vector<int> selected_nodes(const QAbstractItemModel&, const QTreeView& tree) {
    std::set<int> contributed, selected_folders;
    for (const QModelIndex& index : selected_names(tree)) {
        auto cookie = cookie_of(index);
        if (cookie && cookie->is_file()) {
            contributed.insert(cookie->folder_id());
            continue;
        }
        const QModelIndex parent = index.parent();
        if (!parent.isValid()) continue;  // the "root" row
        auto parent_cookie = cookie_of(parent);
        ZELVO_QT_ASSERT(!parent_cookie || !parent_cookie->is_file());
        contributed.insert(parent_cookie ? parent_cookie->folder_id() : 0);
        if (cookie) selected_folders.insert(cookie->folder_id());
    }
    std::vector<int> nodes;
    // set_difference needs both ranges sorted, which std::set provides. With folder 5 selected
    // under folder 2 and a file of folder 5 selected too, contributed is {2, 5}, selected_folders
    // is {5}, and only 2 remains.
    std::set_difference(contributed.begin(), contributed.end(), selected_folders.begin(), selected_folders.end(),
                        std::back_inserter(nodes));
    return nodes;
}

// Nothing is folded together here: a selected file inside a selected folder is listed beside that
// folder.
id_selection current_selection(const QAbstractItemModel&, const QTreeView& tree) {
    id_selection ids;
    for (const QModelIndex& index : selected_names(tree)) {
        auto cookie = cookie_of(index);
        if (!cookie) continue;
        if (cookie->is_file())
            ids.file_ids.push_back(cookie->file_id());
        else
            ids.folder_ids.push_back(cookie->folder_id());
    }
    return ids;
}

}  // namespace qv
