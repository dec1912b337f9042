// Who holds a folder's node among its rows, so that a folder view can find
// its own node by walking up: the parent folder's view, or the explorer for
// the root folder.
#pragma once

#include <QModelIndex>

namespace qv {

class folder_view_owner {
public:
    virtual ~folder_view_owner() = default;
    // The index of the node (column 0) that shows `folder_id` among the
    // owner's rows; invalid when there is none.
    virtual QModelIndex find_node_for_folder(int folder_id) = 0;
};

// Marks the explorer that made a folder view.
class folder_view_root {
public:
    virtual ~folder_view_root() = default;
};

}  // namespace qv
