// A folder rename in flight: the objects of the old subtree whose move the
// store has not answered yet, and whether anything stays under the old path.
// Model thread only; shared by the completions of the rename's requests.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "directory.h"
#include "model/edit_results.h"
#include "net/http_status.h"

namespace qv {

struct folder_move {
    int old_folder = 0;
    int new_folder = 0;
    // (old, new) per folder of the subtree, parents before children.
    std::vector<std::pair<int, int>> folders;
    size_t pending = 0;          // objects sent and not yet answered
    bool objects_moving = false;  // the files are answered; the folder objects move
    bool left = false;           // an object stays under the old path
    // Old folders whose folder object stays, or that hold an object the
    // tree has no entry for which stays.
    std::vector<int> kept_folders;
    std::function<void(folder_rename_result)> done;
};

}  // namespace qv
