// The results of the rename operations as the rename forms receive them; the
// values are fixed, the forms show a text per value.
#pragma once

namespace qv {

enum class file_rename_result : int {
    ok = 0,      // the new entry exists and the server-side copy was started
    exists = 1,  // the folder has a file of that name
    failed = 2,  // the name is not acceptable, or the file is in a transfer or being deleted
};

enum class folder_rename_result : int {
    ok = 0,
    failed = 1,             // the name is not acceptable, or nothing can be moved
    no_eligible_files = 2,  // kept for the form; the model does not produce it
    exists = 3,             // a visible sibling folder has that name; nothing is moved
};

}  // namespace qv
