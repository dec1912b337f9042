// Uploads of single files, lists of files and local folder trees. The tree
// shows a new row at once; the completion sets the file's state by the
// store's answer and, on success, copies the local file into the content
// cache so that it counts as downloaded without a second transfer.
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "model/model.h"
#include "model/model_context.h"
#include "model/object_name.h"
#include "net/openstack_session.h"
#include "platform/file_types.h"

namespace qv {

namespace {

// What an upload keeps until it completes.
struct upload_record {
    int file = 0;
    std::string local_path;
    std::string name;
    bool thumbnail_given = false;
    // The file as it was when the store already held it (listed as remote,
    // failed or downloaded), so that a failed re-upload can give it back.
    bool held = false;
    FileState state = FileState::remote;
    uint64_t size = 0;
    content_hash hash{0, 0};
    std::vector<uint8_t> thumbnail;
};

bool known_file(model& m, int file) { return m.tree() && file >= 0 && file < m.tree()->file_count(); }

void copied_into_cache(model& m, const upload_record& upload, const content_hash& hash) {
    if (!known_file(m, upload.file)) return;
    directory& tree = *m.tree();
    // An upload or a delete started meanwhile owns the file now.
    if (tree.file_file_state(upload.file) != FileState::remote || tree.file_hash(upload.file) != hash) return;
    tree.update_file_state(upload.file, FileState::downloaded);
    if (!upload.thumbnail_given) m.report_thumbnail(upload.file, hash, false);
    model_context(m).commit(tree_change().file_changed(upload.file).edited());
}

// A failed copy may have taken the cache file that other downloaded files of
// the same content share.
void cache_copy_failed(model& m, const std::shared_ptr<const upload_record>& upload, const content_hash& hash) {
    const model::pending_op op = m.begin_local_op(model::guard::tree);
    m.platform().file_size(m.hash_path(hash, upload->name), [op, upload, hash](long size) {
        if (size > 0) return;
        op.finish([upload, hash](model& mm) { mm.cache_files_missing({{hash, upload->name}}); });
    });
}

void cache_copy_made(model& m, const std::shared_ptr<const upload_record>& upload, const content_hash& hash,
                     bool copied, const cache_hold& hold) {
    m.cache_steps().end(hold);
    if (copied) return copied_into_cache(m, *upload, hash);
    cache_copy_failed(m, upload, hash);
}

void copy_into_cache(model& m, const std::shared_ptr<const upload_record>& upload, const content_hash& hash) {
    const std::string target = m.hash_path(hash, upload->name);
    // In turn with the downloads and moves of the same cache file.
    m.cache_steps().run({target}, [&m, upload, hash, target](const cache_hold& hold) {
        const model::pending_op op = m.begin_local_write(model::guard::tree);
        m.platform().copy_file(upload->local_path, target, [op, upload, hash, hold](bool copied) {
            op.finish([upload, hash, copied, hold](model& mm) { cache_copy_made(mm, upload, hash, copied, hold); });
        });
    });
}

void upload_finished(model& m, const std::shared_ptr<const upload_record>& upload, int status, long long size,
                     const content_hash& hash) {
    if (!known_file(m, upload->file)) return;
    directory& tree = *m.tree();
    const int file = upload->file;
    tree.update_file_percentage(file, 0);
    if (!succeeded(status)) {
        if (upload->held) {
            tree.update_file_state(file, upload->state);
            tree.update_file_size(file, static_cast<int64_t>(upload->size));
            tree.update_file_hash(file, upload->hash);
            tree.set_thumbnail(file, upload->thumbnail);
        } else {
            // The row stays, as failed, so that the refusal is seen.
            tree.update_file_state(file, FileState::failed);
            tree.update_file_size(file, size);
            tree.update_file_hash(file, hash);
        }
        m.log(__FILE__, __LINE__,
              "Upload of \"" + tree.path_from_file(file) + "\" failed (status " + std::to_string(status) + ")", error);
    } else {
        tree.update_file_size(file, size);
        tree.update_file_hash(file, hash);
        if (status == 299) {
            tree.update_file_state(file, FileState::downloaded);
            if (!upload->thumbnail_given) m.report_thumbnail(file, hash, false);
        } else {
            tree.update_file_state(file, FileState::remote);
            // Without a usable etag the cache name would be shared by every
            // such file: the content stays remote only.
            if (status != 298 && hash.first != 0) copy_into_cache(m, upload, hash);
        }
    }
    model_context(m).commit(tree_change().file_changed(file).edited());
}

// The files found below the local folders of upload_all: each is uploaded
// into the remote folder of its local one, made as needed.
void upload_found(model& m, int folder, const std::string& base_directory, const std::vector<std::string>& found) {
    directory& tree = *m.tree();
    if (folder < 0 || folder >= tree.folder_count()) return;
    for (const auto& path : found) {
        if (path.size() <= base_directory.size() + 1 || path.compare(0, base_directory.size(), base_directory) != 0 ||
            path[base_directory.size()] != '/')
            continue;
        // A path with a name the store cannot hold is skipped whole,
        // before any of its folders is made.
        const auto unacceptable = [](std::string_view segment) {
            return !segment.empty() && !acceptable_object_name(segment);
        };
        bool skip = false;
        for (size_t at = base_directory.size() + 1, end; !skip && at <= path.size(); at = end + 1) {
            end = std::min(path.find('/', at), path.size());
            skip = unacceptable(std::string_view(path).substr(at, end - at));
        }
        if (skip) continue;
        int current = folder;
        size_t begin = base_directory.size() + 1;
        for (size_t slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1) {
            if (slash == begin) continue;
            current = tree.add_folder(current, std::string_view(path).substr(begin, slash - begin));
            model_context(m).commit(tree_change().folder_added(current, -1).edited_unsaved());
        }
        const std::string last = path.substr(begin);
        if (!last.empty()) m.direct_upload(current, last, path, {});
    }
}

}  // namespace

void model::direct_upload(int folder, const std::string& name, const std::string& local_path,
                          std::vector<uint8_t> thumbnail) {
    if (!directory_ || !valid_folder(folder) || !acceptable_object_name(name)) return;
    directory& tree = *directory_;
    auto upload = std::make_shared<upload_record>();
    int file = tree.file_from_name(folder, name);
    // A rename from or onto the name is still running: its clean-up would
    // delete what is uploaded now.
    if (file >= 0 && renaming(file)) return;
    if (file >= 0) {
        const FileState state = tree.file_file_state(file);
        if (state == FileState::downloading || state == FileState::uploading || state == FileState::deleting) return;
        if (state != FileState::removed) {
            upload->held = true;
            upload->state = state;
            upload->size = tree.file_size(file);
            upload->hash = tree.file_hash(file);
            upload->thumbnail = tree.thumbnail(file);
        }
    } else {
        file = tree.add_or_update_file(folder, name, {0, 0});
        if (file < 0) return;
    }
    upload->file = file;
    upload->local_path = local_path;
    upload->name = name;
    upload->thumbnail_given = !thumbnail.empty();

    tree.update_file_state(file, FileState::uploading);
    tree.set_thumbnail(file, std::move(thumbnail));
    const std::string path = tree.encoded_path_from_file(file);
    auto progress = progress_function(file, FileState::uploading);
    // A listed row only changes its state; a new or removed one is not shown
    // yet. Saved once the store has answered.
    tree_change change;
    if (upload->held)
        change.states_changed({{folder, file}});
    else
        change.file_added(file, -1);
    commit(change.edited_unsaved());
    if (!signed_in_.object_session()) return;

    const std::string content_type = content_type_from_path(local_path);
    std::shared_ptr<const upload_record> kept = std::move(upload);
    start_net_op(guard::tree, [&](const pending_op& op) {
        return signed_in_.object_session()->upload_file(path, local_path, {0, 0}, content_type, std::move(progress),
                                     [op, kept](int status, long long size, content_hash hash) {
                                         op.finish([kept, status, size, hash](model& m) {
                                             upload_finished(m, kept, status, size, hash);
                                         });
                                     });
    });
}

void model::files_upload(int folder, const std::vector<std::string>& names,
                         const std::vector<std::string>& local_paths,
                         const std::vector<std::vector<uint8_t>>& thumbnails) {
    for (size_t i = 0; i < names.size() && i < local_paths.size(); ++i)
        direct_upload(folder, names[i], local_paths[i], i < thumbnails.size() ? thumbnails[i] : std::vector<uint8_t>{});
}

void model::upload_all(int folder, const std::string& base_directory, const std::vector<std::string>& files,
                       const std::vector<std::string>& folders) {
    if (!directory_ || !valid_folder(folder)) return;

    // Remote folders, each listed after its parent; a folder whose parent
    // was not made is skipped with everything below it.
    std::map<std::string, int> made{{"", folder}};
    for (const auto& entry : folders) {
        const size_t slash = entry.rfind('/');
        const std::string prefix = slash == std::string::npos ? "" : entry.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
        auto parent = made.find(prefix);
        if (parent == made.end() || !acceptable_object_name(name)) continue;
        const int id = create_folder_no_check(parent->second, name, nullptr);
        if (id != 0) made[entry + "/"] = id;
    }
    if (!folders.empty()) commit(tree_change().saved());

    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& file : files) paths.push_back(base_directory + "/" + file);
    const pending_op op = begin_local_op(guard::tree);
    platform_.file_expand_directories(std::move(paths), [op, folder, base_directory](std::vector<std::string> found) {
        auto shared = std::make_shared<std::vector<std::string>>(std::move(found));
        op.finish([folder, base_directory, shared](model& m) { upload_found(m, folder, base_directory, *shared); });
    });
}

}  // namespace qv
