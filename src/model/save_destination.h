// Checks of the files that save-to-disk writes below the folder the user
// chose: a tree path is written only when every one of its names is an
// ordinary file-system name, and only when the joined path stays below the
// destination. Pure functions.
#pragma once

#include <string>
#include <vector>

namespace qv {

// True when `relative` ("a/b/c.txt") is one or more non-empty names joined
// by "/", none of them "." or "..", with no backslash, no NUL and no other
// control byte (below 0x20, or 0x7f) anywhere.
bool safe_relative_path(const std::string& relative);

// True when destination + "/" + relative, taken lexically, names something
// strictly below the (non-empty) destination.
bool joined_path_below(const std::string& destination, const std::string& relative);

// The path with control bytes, backslashes and bytes that are not UTF-8
// written as "\xNN", for a log line.
std::string printable_path(const std::string& path);

// True when the text is UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool valid_utf8(const std::string& text);

// The local paths a save writes, index-aligned with the (distinct) tree
// paths given. The store lists names of any bytes, and a desktop file system
// takes a name that is not UTF-8 as another one, so two such names could land
// on one file. A path that is UTF-8 is kept as it is; in one that is not,
// each name that is not has its bytes outside UTF-8 written "%XX", and when
// that path is already another file's or folder's of the same save, " (2)",
// " (3)", ... goes before its extension. No two local paths are equal.
std::vector<std::string> local_save_paths(const std::vector<std::string>& tree_paths);

}  // namespace qv
