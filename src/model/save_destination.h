// Checks of the files that save-to-disk writes below the folder the user
// chose: a tree path is written only when every one of its names is an
// ordinary file-system name, and only when the joined path stays below the
// destination. Pure functions.
#pragma once

#include <string>

namespace qv {

// True when `relative` ("a/b/c.txt") is one or more non-empty names joined
// by "/", none of them "." or "..", with no backslash, no NUL and no other
// control byte (below 0x20, or 0x7f) anywhere.
bool safe_relative_path(const std::string& relative);

// True when destination + "/" + relative, taken lexically, names something
// strictly below the (non-empty) destination.
bool joined_path_below(const std::string& destination, const std::string& relative);

// The path with control bytes and backslashes written as "\xNN", for a log line.
std::string printable_path(const std::string& path);

}  // namespace qv
