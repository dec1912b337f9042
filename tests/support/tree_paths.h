// The tree as the screens see it and an object store's names as a tree over
// them would show them, both as sets of paths ("a/b/" for a folder, "a/b"
// for a file), so that a test compares what the client shows with what the
// store holds.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "directory.h"

namespace qv::test {

// Every visible folder below the root and every file the listings show.
std::set<std::string> shown_paths(const directory& tree);
// Each folder on the way to a name and each name that is not a folder
// object ("x/"). The names hold no empty level.
std::set<std::string> paths_of_names(const std::vector<std::string>& names);

}  // namespace qv::test
