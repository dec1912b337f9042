// The sign-in chain after the success report: the plain listing of the whole
// container merged into the tree, the downloads and deletes an earlier run
// left unfinished started again, the root listed and the snapshot saved.
//
// The listing is read page by page, each page from the last name of the one
// before, until an empty page comes; a failed page leaves the tree alone,
// since a partial listing would take every file after it for removed.
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "net/openstack_session.h"

namespace qv {

// What an earlier run left unfinished, as the loaded tree showed it, and the
// names listed so far.
struct resumption {
    std::vector<int> downloading;
    std::vector<int> deleting;
    std::vector<int> given_up;  // uploads given up when the tree was loaded
    // Every file's state when the tree was loaded, by id: what changes
    // meanwhile (a delete, an upload, a rename) is newer than the listing.
    std::vector<FileState> loaded_states;
    std::vector<std::string> names;
    std::string marker;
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
    std::vector<int> all(static_cast<size_t>(directory_->file_count()));
    for (size_t f = 0; f < all.size(); ++f) all[f] = static_cast<int>(f);
    interrupted->loaded_states = directory_->states_for_file_ids(all);
    return interrupted;
}

void model::sign_in_listing(const std::shared_ptr<resumption>& interrupted) {
    if (!session_) return;
    request_sign_in_page(interrupted);
}

void model::request_sign_in_page(const std::shared_ptr<resumption>& listing) {
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->quick_list_page("", listing->marker,
                                         [op, listing](int status, std::vector<std::string> names) {
                                             auto page = std::make_shared<std::vector<std::string>>(std::move(names));
                                             op.finish([listing, status, page](model& m) {
                                                 m.on_sign_in_page(listing, status, *page);
                                             });
                                         });
    });
}

void model::on_sign_in_page(const std::shared_ptr<resumption>& listing, int status, std::vector<std::string>& names) {
    if (status < 200 || status >= 300) return;
    if (!names.empty()) {
        // The store lists names in ascending byte order from the marker on; a
        // page that does not move past it would be asked for forever.
        if (!listing->marker.empty() && names.back() <= listing->marker) return;
        listing->marker = names.back();
        if (listing->names.empty())
            listing->names = std::move(names);
        else
            listing->names.insert(listing->names.end(), std::make_move_iterator(names.begin()),
                                  std::make_move_iterator(names.end()));
        if (session_) request_sign_in_page(listing);
        return;
    }
    // An empty container leaves the tree as it was loaded.
    if (listing->names.empty()) return;
    resume_interrupted(*listing);
}

void model::resume_interrupted(const resumption& listing) {
    // The pages were read over a while; a file whose state moved since the
    // tree was loaded (deleted, uploaded, made by a rename) keeps that state
    // whatever the listing says of it.
    std::vector<std::pair<int, FileState>> moved;
    for (int file = 0; file < directory_->file_count(); ++file) {
        const FileState state = directory_->file_file_state(file);
        if (static_cast<size_t>(file) >= listing.loaded_states.size() ||
            listing.loaded_states[static_cast<size_t>(file)] != state)
            moved.emplace_back(file, state);
    }
    directory_->hide_removed_files_and_folders(listing.names);
    for (const auto& [file, state] : moved) {
        if (directory_->file_file_state(file) == state) continue;
        directory_->update_file_state(file, state);
        if (state == FileState::removed)
            directory_->delete_empty_folder(directory_->file_parent(file));
        else
            show_folders_of(file);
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
    load_fresh_folder(0);
    save();
}

}  // namespace qv
