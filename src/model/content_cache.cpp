#include "model/content_cache.h"

#include "platform/file_types.h"

namespace qv {

namespace {

bool usable_extension(const std::string& extension) {
    if (extension.size() > max_cache_extension) return false;
    for (char c : extension)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

}  // namespace

std::string content_cache_name(const content_hash& hash, const std::string& name) {
    std::string extension = filename_extension(name);
    if (!usable_extension(extension)) extension.clear();
    return to_hex(hash.second) + to_hex(hash.first) + "." + extension;
}

std::string content_cache_path(const std::string& content_dir, const content_hash& hash, const std::string& name) {
    return content_dir + "/" + content_cache_name(hash, name);
}

}  // namespace qv
