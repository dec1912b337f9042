// File kinds and content types by extension.
#include <gtest/gtest.h>

#include "platform/file_types.h"

namespace qv {
namespace {

// Runs a table of paths through the three lookups that work from a path alone: extension, file
// type and content type. Each row holds a path and its three expected answers, and a failure is
// traced to its path.
struct kind_case {
    const char* path;
    const char* extension;
    FileType type;
    const char* content_type;
};

TEST(file_types, extension_type_and_content_type_by_name) {
    // The extension is what follows the last dot of the whole path, upper-cased for ASCII letters
    // only: archive.tar.gz gives GZ, my.folder/readme gives FOLDER/README, and the bytes of an
    // accented letter stay as they are. An extension must match in full, so JPGX is other.
    const kind_case cases[] = {
        {"photo.jpg", "JPG", image, "image/jpeg"},
        {"PHOTO.JPG", "JPG", image, "image/jpeg"},
        {"a/b.Jpg", "JPG", image, "image/jpeg"},
        {"x.jpeg", "JPEG", image, "image/jpeg"},
        {"x.png", "PNG", image, "image/png"},
        {"x.gif", "GIF", image, "image/gif"},
        {"x.heic", "HEIC", image, "image/heic"},
        {"x.heif", "HEIF", image, "image/heif"},
        {"clip.mp4", "MP4", video, "video/mp4"},
        {"clip.MOV", "MOV", video, "video/quicktime"},
        {"notes.txt", "TXT", text, "text/plain"},
        {"archive.tar.gz", "GZ", other, "application/octet-stream"},
        {"README", "", other, "application/octet-stream"},
        {"file.", "", other, "application/octet-stream"},
        {".profile", "PROFILE", other, "application/octet-stream"},
        {"my.folder/readme", "FOLDER/README", other, "application/octet-stream"},
        {"song.mp3", "MP3", other, "application/octet-stream"},
        {"x.jpgx", "JPGX", other, "application/octet-stream"},
        {"\xc3\xa9t\xc3\xa9.\xc3\xa9jpg", "\xc3\xa9JPG", other, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filename_extension(c.path), c.extension);
        EXPECT_EQ(file_type_from_path(c.path), c.type);
        EXPECT_EQ(content_type_from_path(c.path), c.content_type);
    }
}

}  // namespace
}  // namespace qv
