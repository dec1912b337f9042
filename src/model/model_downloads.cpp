// Downloads of a selection into the content cache (each one a file_download),
// and the preview path of a cached file.
#include <utility>

#include "model/file_download.h"
#include "model/large_object_probe.h"
#include "model/model.h"
#include "model/model_context.h"
#include "model/save_to_disk.h"
#include "net/openstack_session.h"
#include "platform/file_types.h"

namespace qv {

std::string model::hash_path(content_hash hash, const std::string& name) const {
    return cache_.path(hash, name);
}

FileType model::type_from_path(const std::string& path) const { return file_type_from_path(path); }

void model::schedule_batch_download(std::vector<int> folders, std::vector<int> files) {
    if (!directory_) return;
    const directory& tree = *directory_;
    // A file listed as a manifest of segments may be listed (0 bytes, or the
    // hash of nothing) is asked about first, and the ones the store holds
    // content for are downloaded then, by what it answered.
    const auto unasked = [this, &tree](int file) {
        return may_be_manifest(tree.file_size(file), tree.file_hash(file)) &&
               !large_objects_.probed(tree.path_from_file(file));
    };
    const std::vector<int> asked =
        directory_
            ->expand(folders, files,
                     [this, &tree, &unasked](int file) {
                         return tree.file_file_state(file) == FileState::remote && !renaming(file) && unasked(file);
                     })
            .files;
    if (!asked.empty())
        large_object_probe::start(*this, asked, [asked](model& m) {
            std::vector<int> answered;
            for (int file : asked)
                if (m.valid_file(file) && m.directory_->file_size(file) != 0 &&
                    m.large_objects_.probed(m.directory_->path_from_file(file)))
                    answered.push_back(file);
            if (!answered.empty()) m.schedule_batch_download({}, std::move(answered));
        });
    // Remote files with content to fetch, unless a rename of them still runs.
    std::vector<int> marked =
        directory_
            ->expand_and_mark(folders, files, FileState::downloading,
                              [this, &tree, &unasked](int file) {
                                  return tree.file_file_state(file) == FileState::remote && tree.file_size(file) != 0 &&
                                         tree.file_hash(file).first != 0 && !renaming(file) && !unasked(file);
                              })
            .files;
    direct_download(std::move(marked));
    commit();
}

void model::direct_download(std::vector<int> files) {
    if (!directory_) return;
    for (int file : files) file_download::start(*this, file);
}

void model::save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files,
                     std::function<void(int)> unwritten) {
    save_to_disk::start(*this, destination, folders, files, std::move(unwritten));
}

void model::file_path(int file, std::function<void(FileType, std::string)> done) {
    cache_.file_path(file, std::move(done));
}

}  // namespace qv
