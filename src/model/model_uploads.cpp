// Uploads of single files, lists of files and local folder trees, each file
// one file_upload.
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "model/file_upload.h"
#include "model/model.h"
#include "model/model_context.h"
#include "model/new_folder.h"
#include "model/object_name.h"
#include "net/openstack_session.h"
#include "platform/file_types.h"

namespace qv {

namespace {

// The files found below the local folders of upload_all: each is uploaded
// into the remote folder of its local one, made as needed.
void upload_found(model_context ctx, int folder, const std::string& base_directory,
                  const std::vector<std::string>& found) {
    directory& tree = *ctx.tree();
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
            current = show_new_folder(ctx, current, std::string_view(path).substr(begin, slash - begin));
        }
        const std::string last = path.substr(begin);
        if (!last.empty()) file_upload::start(ctx, current, last, path, {});
    }
}

}  // namespace

void model::direct_upload(int folder, const std::string& name, const std::string& local_path,
                          std::vector<uint8_t> thumbnail) {
    if (!directory_) return;
    file_upload::start(*this, folder, name, local_path, std::move(thumbnail));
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
    if (!folders.empty()) commit();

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
