// The sign-in chain after the success report: the JSON listing of the whole
// container, merged into the tree twice over (the names, which add, revive
// and remove files, then the sizes and hashes, as the root's listing), the
// downloads and deletes an earlier run left unfinished started again, and
// the snapshot saved. The container is read once: the root's listing is the
// same request as the sign-in's.
//
// The listing is read page by page (folder_listing); a failed listing leaves
// the tree alone, since a partial one would take every file after it for
// removed, but still starts again the downloads the loaded tree showed
// running: a file must not stay downloading with no download behind it. A
// listing whose pages all succeeded is merged even when it is empty.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/folder_listing.h"
#include "model/model.h"
#include "model/object_deletes.h"
#include "packed_listing.h"

namespace qv {

// What an earlier run left unfinished, as the loaded tree showed it.
struct resumption {
    std::vector<int> downloading;
    std::vector<int> deleting;
    std::vector<int> given_up;  // uploads given up when the tree was loaded
    // Every file's state when the tree was loaded, by id: what changes
    // meanwhile (a delete, an upload, a rename) is newer than the listing.
    std::vector<uint8_t> loaded_states;
};

std::shared_ptr<resumption> model::take_interrupted_transfers() {
    auto interrupted = std::make_shared<resumption>();
    if (!directory_) return interrupted;
    interrupted->downloading = directory_->file_ids_with_state(FileState::downloading);
    interrupted->deleting = directory_->file_ids_with_state(FileState::deleting);
    // No upload of this run can have started yet, so every uploading file is
    // one that can no longer finish. Removed now, it comes back with the
    // listing when its upload did reach the store.
    interrupted->given_up = directory_->reset_upload_states();
    // A byte a file: the listing that follows is held beside it.
    interrupted->loaded_states.resize(static_cast<size_t>(directory_->file_count()));
    for (int f = 0; f < directory_->file_count(); ++f)
        interrupted->loaded_states[static_cast<size_t>(f)] = static_cast<uint8_t>(directory_->file_file_state(f));
    return interrupted;
}

void model::sign_in_listing(const std::shared_ptr<resumption>& interrupted) {
    start_listing(0, interrupted);
}

void model::resume_downloads_without_listing(resumption& listing) {
    std::vector<int> still;
    for (int file : listing.downloading)
        if (valid_file(file) && directory_->file_file_state(file) == FileState::downloading) still.push_back(file);
    // A later listing of the root that succeeds resumes the rest, not these again.
    listing.downloading.clear();
    direct_download(std::move(still));
}

void model::resume_interrupted(const resumption& listing, const packed_listing& names) {
    // The pages were read over a while; a file whose state moved since the
    // tree was loaded (deleted, uploaded, made by a rename) keeps that state
    // whatever the listing says of it.
    std::vector<std::pair<int, FileState>> moved;
    for (int file = 0; file < directory_->file_count(); ++file) {
        const FileState state = directory_->file_file_state(file);
        if (static_cast<size_t>(file) >= listing.loaded_states.size() ||
            listing.loaded_states[static_cast<size_t>(file)] != static_cast<uint8_t>(state))
            moved.emplace_back(file, state);
    }
    directory_->hide_removed_files_and_folders(names);
    for (const auto& [file, state] : moved) {
        const bool merged_over = directory_->file_file_state(file) != state;
        if (merged_over) directory_->update_file_state(file, state);
        // The merge hides a folder that no listed name passes through, also
        // one whose file it left in its state (an upload running now).
        if (state != FileState::removed)
            show_folders_of(*directory_, file);
        else if (merged_over)
            directory_->delete_empty_folder(directory_->file_parent(file));
    }

    // Only files still in the state the loaded tree showed: a file the
    // listing no longer holds has been removed by the merge meanwhile.
    const auto still = [this](const std::vector<int>& files, FileState state) {
        std::vector<int> kept;
        for (int file : files)
            if (directory_->file_file_state(file) == state) kept.push_back(file);
        return kept;
    };
    direct_download(still(listing.downloading, FileState::downloading));
    direct_delete(still(listing.deleting, FileState::deleting));
    notify_state_change(directory_->sorted_folders_for_files(listing.given_up));
}

}  // namespace qv
