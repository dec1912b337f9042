// What the explorer's tree selection stands for, read from the cookies of the
// selected rows (column 0); placeholder rows carry none and count for nothing.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include <QModelIndexList>

#include "platform/qt/views/file_desc.h"

class QAbstractItemModel;
class QTreeView;

namespace qv {

// The folder id of the row that holds `index`: its parent row's folder, or 0
// for a row without a parent (the "root" row).
int parent_folder_of(const QModelIndex& index);

// The selected rows grouped by the folder that lists them: a file row under
// its own folder as a file id, a folder row under its parent's folder as a
// folder id. Key = folder id; value = (folder ids, file ids).
std::map<int, std::pair<std::vector<int>, std::vector<int>>> group_by_folder(const QModelIndexList& indexes);

// The folders whose viewmodels must act on the selection (download, delete),
// ascending without repeats: each selected row's listing folder, less every
// selected folder (a selected folder is handled by its parent's action).
std::vector<int> selected_nodes(const QAbstractItemModel& model, const QTreeView& tree);

struct id_selection {
    std::vector<int> file_ids;
    std::vector<int> folder_ids;  // the "root" row gives folder 0
};
// The selected files and folders, each in selection order (save to disk).
id_selection current_selection(const QAbstractItemModel& model, const QTreeView& tree);

}  // namespace qv
