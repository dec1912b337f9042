// Names of the files of the content cache ("cache/content" in the data
// folder): one file per content and extension, named by the content's MD5
// (32 lower-case hex digits, the hash's second half first), a point and the
// upper-cased extension of the file's own name.
//
// A name is always a single file name inside the cache folder: an extension
// that could leave it or cut it short (a "/", a backslash or a NUL), or one
// longer than max_cache_extension bytes, is dropped and the name ends in a
// bare point, as for a file name without an extension. Pure functions.
#pragma once

#include <cstddef>
#include <string>

#include "platform/records.h"

namespace qv {

constexpr size_t max_cache_extension = 64;

// The cache file name of the content `hash` of a file named `name`.
std::string content_cache_name(const content_hash& hash, const std::string& name);

// content_dir + "/" + content_cache_name(hash, name).
std::string content_cache_path(const std::string& content_dir, const content_hash& hash, const std::string& name);

}  // namespace qv
