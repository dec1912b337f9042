// The answer of a folder creation, given before the object store replies.
#pragma once

namespace qv {

enum class folder_create_result : int {
    ok = 0,            // the folder is in the tree and its creation was sent
    failed = 1,        // the tree gave no folder (an empty name under the root, an unknown parent)
    invalid_name = 2,  // no letter or digit of any script, not UTF-8, or not one path segment
};

}  // namespace qv
