// Objects the store assembles from segments: files listed with 0 bytes are
// asked about before they are downloaded or saved, and a listing keeps what
// the answers told.
#include <atomic>
#include <utility>

#include "model/folder_listing.h"
#include "model/model.h"
#include "net/openstack_etag.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// The listed hash of a manifest of segments: the MD5 of nothing.
constexpr content_hash nothing_md5{0xe9800998ecf8427eull, 0xd41d8cd98f00b204ull};

}  // namespace

// Asks only about valid files of 0 bytes whose path has no recorded answer yet. `then` runs at
// once when nothing is left to ask, otherwise with the last answer.
void model::probe_large_objects(const std::vector<int>& files, task then) {
    std::vector<std::pair<int, std::string>> asked;
    for (int file : files) {
        if (!valid_file(file) || directory_->file_size(file) != 0) continue;
        std::string path = directory_->path_from_file(file);
        if (!large_objects_.probed(path)) asked.emplace_back(file, std::move(path));
    }
    if (asked.empty() || !session_) return then(*this);
    // Set to the full number before the first request goes out: with three files asked, only the
    // third answer brings it to 0, whatever order they arrive in.
    auto waiting = std::make_shared<size_t>(asked.size());
    auto then_shared = std::make_shared<task>(std::move(then));
    for (const auto& [file, path] : asked) {
        start_net_op(guard::tree, [&, file = file, path = path](const pending_op& op) {
            return session_->head_object(
                directory_->encoded_path_from_file(file),
                [op, file, path, waiting, then_shared](int status, const std::vector<Header>& headers, std::string) {
                    op.finish([file, path, status, headers, waiting, then_shared](model& m) {
                        // A failed answer counts down too, but records nothing; save_selected then
                        // finds no answer for the path and counts the file as unwritten.
                        m.large_object_answered(file, path, status, headers);
                        if (--*waiting == 0) (*then_shared)(m);
                    });
                });
        });
    }
}

void model::large_object_answered(int file, const std::string& path, int status, const std::vector<Header>& headers) {
    // With nothing recorded, the path stays open to being asked about again.
    if (status < 200 || status > 299) {
        log(__FILE__, __LINE__,
            "The store did not say whether a file is a large object (status " + std::to_string(status) + "): " + path,
            error);
        return;
    }
    large_objects::head answer;
    // Read before held_large_object replaces the hash below. keep_large_objects compares this
    // value with what a later listing shows.
    if (valid_file(file) && directory_->path_from_file(file) == path) answer.listed = directory_->file_hash(file);
    answer.large = openstack::large_object(headers);
    answer.size = openstack::content_length(headers);
    answer.identity = openstack::md5_from_quoted_etag(headers);
    // Still recorded, as not large, so the same path is not asked about again.
    if (answer.large && answer.size <= 0) answer.large = false;
    large_objects_.record(path, answer);
    // ask_about_saved_files also brings answers here for files of a known size; those are recorded
    // but leave the tree as it is.
    if (!answer.large || !valid_file(file) || directory_->file_size(file) != 0) return;
    log(__FILE__, __LINE__, "A file listed with 0 bytes is a large object of " + std::to_string(answer.size) +
                                " bytes: " + path);
    held_large_object(file, answer);
    directory_->raise_generation();
    notify_file_change(file);
    save();
}

void model::held_large_object(int file, const large_objects::head& answer) {
    directory_->update_file_size(file, answer.size);
    // All such manifests are listed with one hash; their cache files must not
    // share a name.
    if (answer.identity.first != 0) directory_->update_file_hash(file, answer.identity);
}

// Without this a new listing would put a known large object back to 0 bytes. Each entry is pushed
// exactly once and in order; only its size and hash may change.
void model::keep_large_objects(folder_listing& listing) {
    if (!large_objects_.any_large()) return;
    // Records are kept by full path: entry "c.txt" in listing "a/b" is looked up as "a/b/c.txt",
    // and in the root, whose path is empty, as "c.txt".
    std::string prefix = listing.path.empty() ? std::string() : listing.path + "/";
    packed_listing kept;
    listing.entries.for_each([&](std::string_view entry, int64_t size, const content_hash& hash) {
        const std::string path = prefix + std::string(entry);
        const large_objects::head* known = large_objects_.probed(path);
        if (!known || !known->large) return kept.push_back(entry, size, hash);
        // A static one listed as it was when it was asked about.
        if (size != 0 && size == known->size && hash == known->listed) return kept.push_back(entry, size, hash);
        // Listed otherwise than a manifest of segments: another object now.
        if (size != 0 || hash != nothing_md5) {
            large_objects_.forget(path);
            return kept.push_back(entry, size, hash);
        }
        // An object recorded with 5000 bytes but listed with 0 goes on as 5000, under its identity
        // if the store gave one.
        const content_hash held = known->identity.first != 0 ? known->identity : hash;
        kept.push_back(entry, known->size, held);
    });
    listing.entries = std::move(kept);
}

// Reads only the cache file's size; large_download_checked decides, and ends `hold` on every path
// it takes.
void model::check_large_download(int file, const content_hash& hash, const cache_hold& hold) {
    const std::string target = hash_path(hash, directory_->file_name(file));
    const pending_op op = begin_local_op(guard::tree);
    platform_.file_size(target, [op, file, hash, target, hold](long size) {
        op.finish([file, hash, target, hold, size](model& m) {
            m.large_download_checked(file, hash, target, size, hold);
        });
    });
}

void model::large_download_checked(int file, const content_hash& hash, const std::string& target, long size,
                                   const cache_hold& hold) {
    // The file may have changed while the size was read; its state is then left alone and only the
    // hold ends.
    const bool same = valid_file(file) && directory_->file_hash(file) == hash &&
                      directory_->file_file_state(file) == FileState::downloading;
    if (!same) return cache_steps_.end(hold);
    // The sign is tested before the cast, which would turn a negative size into a huge one. For a
    // file of 5000 bytes, 4999 in the cache makes it remote again.
    const bool whole = size > 0 && static_cast<uint64_t>(size) == directory_->file_size(file);
    directory_->update_file_state(file, whole ? FileState::downloaded : FileState::remote);
    directory_->raise_generation();
    save();
    notify_file_change(file);
    if (whole) {
        // look_at_saved_files asks for this mark and then skips the MD5 of the cache file.
        large_objects_.accept(target);
        // Its later downloads, resumes included, are checked by size too.
        const std::string path = directory_->path_from_file(file);
        // An existing record stays, since it may carry the identity the store gave, which is not
        // known here.
        if (!large_objects_.known_large(path)) {
            large_objects::head answer;
            answer.large = true;
            answer.size = size;
            answer.listed = hash;
            large_objects_.record(path, answer);
        }
        report_thumbnail(file, hash, false);
        return cache_steps_.end(hold);
    }
    log(__FILE__, __LINE__,
        "A large object's download is not of its size (" + std::to_string(size) + " bytes): " +
            directory_->path_from_file(file),
        error);
    // The hold ends only after the removal, so the next step waiting for this cache file does not
    // meet the rejected bytes.
    remove_cache_file(target, [hold](model& m) { m.cache_steps().end(hold); });
}

}  // namespace qv
