/*
 * Builds one path set by walking the listings level by level from folder 0, and the other by
 * cutting flat names at their slashes.
 */
#include "support/tree_paths.h"

namespace qv::test {

std::set<std::string> shown_paths(const directory& tree) {
    std::set<std::string> paths;
    for (std::vector<int> level = {0}; !level.empty();) {
        std::vector<int> next;
        for (int folder : level) {
            for (int child : tree.list_directory_columns(folder).ids) {
                paths.insert(tree.path_from_dir(child) + "/");
                next.push_back(child);
            }
            for (int file : tree.list_file_columns(folder).ids) paths.insert(tree.path_from_file(file));
        }
        level.swap(next);
    }
    return paths;
}

std::set<std::string> paths_of_names(const std::vector<std::string>& names) {
    std::set<std::string> paths;
    for (const std::string& name : names) {
        // "a/b/c" adds "a/" and "a/b/" here and itself afterwards; "a/b/" adds the same two
        // folders and nothing more.
        for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1))
            paths.insert(name.substr(0, cut + 1));
        if (!name.empty() && name.back() != '/') paths.insert(name);
    }
    return paths;
}

}  // namespace qv::test
