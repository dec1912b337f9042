/*
 * Picks a file row's icon from its state and name, and loads one QIcon for each enumerator of
 * row_icon. The enumerator's number is the index into both the path table and the loaded icons, so
 * the two stay in step only through the table's order. The state decides first; the name's type
 * matters only for a downloaded file or a state without an icon of its own.
 */
#include "platform/qt/views/row_icons.h"

#include "directory.h"
#include "platform/file_types.h"
#include "platform/qt/views/resources.h"

namespace qv {

namespace {

// Indexed by row_icon's value, so the entries must keep the enumerators' order: failed is 3 and
// gives alert.svg.
const char* const icon_paths[] = {
    ":/icons/ic_cloud_download_24px.svg", ":/icons/ic_cloud_upload_24px.svg", ":/icons/ic_delete_forever_24px.svg",
    ":/icons/alert.svg",                  ":/icons/sim-alert.svg",            ":/icons/file.svg",
    ":/icons/file-outline.svg",           ":/icons/file-image.svg",           ":/icons/file-image-outline.svg",
    ":/icons/movie-open.svg",             ":/icons/movie-open-outline.svg",   ":/icons/file-document.svg",
    ":/icons/file-document-outline.svg",  ":/icons/folder-outline.svg",
};
// Catches a missing or extra path, not two swapped ones.
static_assert(sizeof(icon_paths) / sizeof(icon_paths[0]) == static_cast<size_t>(row_icon::count_));

row_icon type_icon(std::string_view name, bool solid) {
    switch (file_type_from_path(std::string(name))) {
    case FileType::image:
        return solid ? row_icon::image_solid : row_icon::image_outline;
    case FileType::text:
        return solid ? row_icon::text_solid : row_icon::text_outline;
    case FileType::video:
        return solid ? row_icon::video_solid : row_icon::video_outline;
    default:
        return solid ? row_icon::other_solid : row_icon::other_outline;
    }
}

}  // namespace

const char* row_icon_path(row_icon icon) { return icon_paths[static_cast<int>(icon)]; }

row_icon file_row_icon(int state, std::string_view name) {
    switch (static_cast<FileState>(state)) {
    case FileState::downloading:
        return row_icon::downloading;
    case FileState::uploading:
        return row_icon::uploading;
    case FileState::failed:
        return row_icon::failed;
    case FileState::deleting:
        return row_icon::deleting;
    case FileState::removed:
        return row_icon::removed;
    case FileState::downloaded:
        return type_icon(name, true);
    // A number that matches no FileState lands here too and gets the outline icon.
    default:
        return type_icon(name, false);
    }
}

row_icon_set::row_icon_set() {
    // Must come before the loop, whose ":/icons/" paths resolve only once the bundle is
    // registered.
    init_zelvo_resources();
    for (int i = 0; i < static_cast<int>(row_icon::count_); ++i) icons_[i] = QIcon(QString::fromLatin1(icon_paths[i]));
}

}  // namespace qv
