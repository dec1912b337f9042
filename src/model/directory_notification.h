// What a folder's listener (the folder's viewmodel) is told about changes of
// the folder's rows. The model calls every operation on the GUI thread, with
// copies taken on the model thread; the listener never reads the tree.
//
// `before` of an insert is the id of the row (of the same kind) in front of
// which the new row goes; -1, or an id that is not listed, puts it first. An
// insert of an id that is already listed changes nothing. State changes come
// with ascending file ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "directory.h"

namespace qv {

class directory_notification {
public:
    // Replaces the folder's whole listing; the names are index-aligned with
    // the ids of the two details.
    virtual void on_folder_listing(DirectoriesDetail dirs, FilesDetail files, std::vector<std::string> dir_names,
                                   std::vector<std::string> file_names) = 0;
    virtual void on_state_changes(std::vector<int> file_ids, std::vector<FileState> states) = 0;
    virtual void on_file_update(int file, int name_id, uint64_t size, int percentage, FileState state,
                                std::vector<uint8_t> thumbnail) = 0;
    virtual void on_file_percentage_change(int file, int percentage) = 0;
    virtual void on_file_delete(int file) = 0;
    virtual void on_folder_delete(int folder) = 0;
    virtual void on_file_rename(int file, int name_id, std::string name) = 0;
    virtual void on_folder_rename(int folder, int name_id, std::string name) = 0;
    virtual void on_file_insert(int file, int name_id, uint64_t size, int percentage, FileState state,
                                std::string name, int before) = 0;
    virtual void on_folder_insert(int folder, int name_id, std::string name, int before) = 0;
    virtual void on_folder_listing_failed() {}
    virtual ~directory_notification() = default;
};

}  // namespace qv
