#include "model/sign_in_listing.h"

#include <utility>

#include "model/file_download.h"
#include "model/folder_refresh.h"
#include "model/listing_pages.h"
#include "model/object_deletes.h"

namespace qv {

std::shared_ptr<sign_in_listing> sign_in_listing::take_interrupted_transfers(model_context ctx) {
    auto interrupted = std::make_shared<sign_in_listing>();
    directory* tree = ctx.tree();
    if (!tree) return interrupted;
    interrupted->downloading_ = tree->file_ids_with_state(FileState::downloading);
    interrupted->deleting_ = tree->file_ids_with_state(FileState::deleting);
    // No upload of this run can have started yet, so every uploading file is
    // one that can no longer finish. Removed now, it comes back with the
    // listing when its upload did reach the store; saved with its merge.
    tree->reset_upload_states();
    ctx.commit(tree_change().saved_later());
    // A byte a file: the listing that follows is held beside it.
    interrupted->loaded_states_.resize(static_cast<size_t>(tree->file_count()));
    for (int f = 0; f < tree->file_count(); ++f)
        interrupted->loaded_states_[static_cast<size_t>(f)] = static_cast<uint8_t>(tree->file_file_state(f));
    return interrupted;
}

void sign_in_listing::announce(model_context ctx) { ctx.set_sign_in_listing_due(true); }

void sign_in_listing::start(model_context ctx) {
    if (!ctx.tree()) return;
    ctx.log(__FILE__, __LINE__, "fetch start");
    ctx.set_sign_in_listing_due(ctx.object_session() != nullptr);
    if (!ctx.object_session()) return;
    listing_pages::start(ctx, 0, listing_pages::scope::folder,
                         [self = shared_from_this()](model_context c, folder_listing& listing, bool complete,
                                                     int status) { self->listed(c, listing, complete, status); });
}

void sign_in_listing::listed(model_context ctx, folder_listing& listing, bool complete, int status) {
    ctx.set_sign_in_listing_due(false);
    if (!complete) {
        listing_failed(ctx, listing, status, [self = shared_from_this()](model_context c) { self->start(c); });
        return resume_downloads_without_listing(ctx);
    }
    ctx.listing_succeeded(listing.folder);
    // The sizes and hashes then take each entry's file from the names' merge
    // rather than looking its names up a second time.
    listed_files resolved;
    resume_interrupted(ctx, listing.entries, resolved);
    merge(ctx, listing, resolved);
}

void sign_in_listing::merge(model_context ctx, folder_listing& listing, listed_files& resolved) {
    // Keeps every entry in its place, so resolved still lines up with them.
    ctx.keep_large_objects(listing);
    ctx.tree()->update_resolved_paths(listing.entries, resolved);
    // Let the listing go before the snapshot is made: the two together would
    // be the sign-in's peak.
    listing.release();
    resolved = listed_files();
    // Every listened folder gets its listing again, also when the merge
    // found the tree as the store holds it.
    ctx.commit(tree_change().all_listings());
    ctx.log(__FILE__, __LINE__, "processed");
}

void sign_in_listing::resume_downloads_without_listing(model_context ctx) {
    directory* tree = ctx.tree();
    std::vector<int> still;
    for (int file : downloading_)
        if (file >= 0 && file < tree->file_count() && tree->file_file_state(file) == FileState::downloading)
            still.push_back(file);
    // A later listing of the root that succeeds resumes the rest, not these again.
    downloading_.clear();
    for (int file : still) file_download::start(ctx, file);
}

void sign_in_listing::resume_interrupted(model_context ctx, const packed_listing& names, listed_files& resolved) {
    directory* tree = ctx.tree();
    // The pages were read over a while; a file whose state moved since the
    // tree was loaded (deleted, uploaded, made by a rename) keeps that state
    // whatever the listing says of it.
    std::vector<std::pair<int, FileState>> moved;
    for (int file = 0; file < tree->file_count(); ++file) {
        const FileState state = tree->file_file_state(file);
        if (static_cast<size_t>(file) >= loaded_states_.size() ||
            loaded_states_[static_cast<size_t>(file)] != static_cast<uint8_t>(state))
            moved.emplace_back(file, state);
    }
    tree->hide_removed_files_and_folders(names, resolved);
    for (const auto& [file, state] : moved) {
        const bool merged_over = tree->file_file_state(file) != state;
        if (merged_over) tree->update_file_state(file, state);
        // The merge hides a folder that no listed name passes through, also
        // one whose file it left in its state (an upload running now).
        if (state != FileState::removed)
            show_folders_of(*tree, file);
        else if (merged_over)
            tree->delete_empty_folder(tree->file_parent(file));
    }

    // Only files still in the state the loaded tree showed: a file the
    // listing no longer holds has been removed by the merge meanwhile.
    const auto still = [tree](const std::vector<int>& files, FileState state) {
        std::vector<int> kept;
        for (int file : files)
            if (tree->file_file_state(file) == state) kept.push_back(file);
        return kept;
    };
    for (int file : still(downloading_, FileState::downloading)) file_download::start(ctx, file);
    // What such a file was before it was marked is not known; the store held
    // it, so a failed delete shows it as on the server.
    for (int file : still(deleting_, FileState::deleting)) delete_file_object(ctx, file, FileState::remote);
}

}  // namespace qv
