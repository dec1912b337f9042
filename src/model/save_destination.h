// Checks of the files that save-to-disk writes below the folder the user
// chose, and the local names they get: a tree path is written only when none
// of its names is empty, "." or ".." and none holds a NUL, and only when the
// joined path stays below the destination. Pure functions.
#pragma once

#include <string>
#include <vector>

namespace qv {

// True when `relative` ("a/b/c.txt") is one or more non-empty names joined
// by "/", none of them "." or "..", with no NUL anywhere. A backslash and
// other control bytes are ordinary bytes of a Linux file name.
bool safe_relative_path(const std::string& relative);

// The most bytes a name may have in the usual Linux file systems.
inline constexpr size_t local_name_limit = 255;

// True when destination + "/" + relative, taken lexically, names something
// strictly below the (non-empty) destination.
bool joined_path_below(const std::string& destination, const std::string& relative);

// The path with control bytes, backslashes and bytes that are not UTF-8
// written as "\xNN", for a log line.
std::string printable_path(const std::string& path);

// True when the text is UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool valid_utf8(const std::string& text);

// Why a file is saved under another path than its tree path: the first name
// on its path that had to change.
enum class renamed_for { none, not_utf8, too_long, taken_by_folder };

struct local_save_path {
    std::string path;
    renamed_for reason = renamed_for::none;
};

// The local paths a save writes, index-aligned with the (distinct) file
// paths given. The store lists names of any bytes and length, and a file and
// a folder of one name, none of which a desktop file system takes as they
// are: a name that is not UTF-8 would be read as another one, so two such
// names could land on one file. A path whose names are all UTF-8 and at most
// local_name_limit bytes, and that is no folder's of the same save, is kept as
// it is. Otherwise each name that is not so has its bytes outside UTF-8
// written "%XX"; one still too long is cut, as the copies for opening are,
// to the start of its stem, "~" and 8 hex digits drawn from the whole name,
// then its extension (kept when 32 bytes or fewer); and when that path is
// another file's or folder's of the same save (a file's is when it is a
// folder's as it is), " (2)", " (3)", ... goes before the extension. No two
// local paths are equal, and no file's is a folder's.
std::vector<local_save_path> local_save_paths(const std::vector<std::string>& tree_paths);

}  // namespace qv
