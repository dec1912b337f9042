// What a file is, judged by the extension of its name: the row icon and
// preview kind, the content type sent with an upload, and the extension that
// ends a content-cache file name.
//
// Pure functions of their argument; callable from any thread.
#pragma once

#include <string>

#include "platform/file_type.h"

namespace qv {

// The bytes after the last '.' of `path` (a '.' in a folder name counts too),
// with 'a' to 'z' upper-cased and every other byte kept. Empty when `path`
// holds no '.' or ends in one.
std::string filename_extension(const std::string& path);

FileType file_type_from_path(const std::string& path);

// "application/octet-stream" for every extension without a type of its own.
std::string content_type_from_path(const std::string& path);

}  // namespace qv
