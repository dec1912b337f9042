// Which of the explorer's actions the tree selection enables, from the
// selected file and folder counts summed over every listed folder.
#pragma once

namespace qv {

struct action_states {
    bool upload = false;         // upload files, upload a folder, create folder
    bool rename = false;
    bool open = false;
    bool transfer = false;       // download, delete (both kinds each), save
    bool operator==(const action_states& o) const {
        return upload == o.upload && rename == o.rename && open == o.open && transfer == o.transfer;
    }
};

// Nothing selected: only the uploads and create folder (they act on the
// root). One row: everything but the uploads for a file, everything but
// Open for a folder. Two or more: only download, delete and save.
inline action_states action_rule(int selected_files, int selected_folders) {
    const int total = selected_files + selected_folders;
    if (total == 0) return {true, false, false, false};
    if (total == 1) return {selected_folders == 1, true, selected_files == 1, true};
    return {false, false, false, true};
}

}  // namespace qv
