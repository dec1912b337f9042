/*
 * Looks up a path's upper-cased extension in one fixed table that holds both the kind and the
 * content type, so the two answers always come from the same row. A path that matches no row gets
 * the fallback of each function.
 */
#include "platform/file_types.h"

namespace qv {

namespace {

struct extension_kind {
    // Must be written in upper case, or the row can never match.
    const char* extension;
    FileType type;
    const char* content_type;
};

// Whole extensions, compared after upper-casing.
constexpr extension_kind kinds[] = {
    {"JPG", image, "image/jpeg"},  {"JPEG", image, "image/jpeg"}, {"PNG", image, "image/png"},
    {"GIF", image, "image/gif"},   {"HEIC", image, "image/heic"}, {"HEIF", image, "image/heif"},
    {"TXT", text, "text/plain"},   {"MP4", video, "video/mp4"},   {"MOV", video, "video/quicktime"},
};

// The pointer refers to the static table, so it never expires; null means no row matched.
const extension_kind* find_kind(const std::string& path) {
    const std::string extension = filename_extension(path);
    for (const auto& kind : kinds)
        if (extension == kind.extension) return &kind;
    return nullptr;
}

}  // namespace

std::string filename_extension(const std::string& path) {
    // "a.tar.gz" gives "GZ"; "dir.d/file" gives "D/FILE", which matches no row.
    const auto point = path.rfind('.');
    if (point == std::string::npos) return {};
    std::string extension = path.substr(point + 1);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return extension;
}

FileType file_type_from_path(const std::string& path) {
    const auto* kind = find_kind(path);
    return kind ? kind->type : other;
}

std::string content_type_from_path(const std::string& path) {
    const auto* kind = find_kind(path);
    return kind ? kind->content_type : "application/octet-stream";
}

}  // namespace qv
