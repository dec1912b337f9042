// File copying, folder creation, renaming and folder walking for the desktop
// platform's IO thread. Plain functions on UTF-8 paths; failures are values.
#pragma once

#include <sys/types.h>

#include <QIODevice>

#include <string>
#include <vector>

#include "platform/qt/file_io.h"

namespace qv {

inline constexpr qint64 copy_chunk_size = 1048576;

// dst up to and including its last "/"; empty when it has none.
std::string folder_part(const std::string& path);

enum class copy_outcome {
    copied,
    failed,                // dst is as it was
    destination_unopened,  // no temporary file could be made beside dst (its folder may be missing)
};

// Whether a copy's bytes reach the disk before it is renamed into place.
// A user's own file (save to disk) is synced, so that a crash never leaves a
// saved name over missing content. A content-cache file is not: the cache is
// checked on use (a file of full size counts only when its MD5 matches), so a
// crash can only cost a new download, and the sync of a large upload's copy
// would hold the file's "downloaded" state back by the time the disk needs.
// The unsynced copy, being the content cache's, is also the user's alone
// (own_file_mode, its folders own_folder_mode); the synced one gets the
// usual permissions.
enum class copy_sync { synced, unsynced };
// The permissions of a folder made for a copy of that kind.
mode_t folder_mode_for(copy_sync sync);

// Copies size bytes of the opened source, at most copy_chunk_size at a time,
// into a temporary file beside dst and renames that over dst only once every
// byte is written and the file is closed without error, so that a source
// failing part-way or a full disk leaves dst byte for byte as it was (a link
// at dst is followed: its target is replaced). With replace false, a dst that
// exists by the time the copy is complete is left alone and the copy fails.
// An unsynced copy of a file (a QFile source) on a file system that can
// share extents (FICLONE: XFS with reflink, btrfs) is a clone of it, made
// without reading the bytes; elsewhere the bytes are copied.
copy_outcome copy_into_place(QIODevice& source, qint64 size, const std::string& dst, bool replace,
                             copy_sync sync = copy_sync::synced);

// Copies src into dst (a content-cache file: made with own_file_mode and its
// folders with own_folder_mode when missing, an existing one emptied; a link
// at dst is not followed), digesting the bytes as they are written; src is
// read only when it is a regular file, never through a link. The MD5
// of what dst holds in lower-case hex, or empty when the copy failed (dst is
// removed then). Reads src to its end, whatever its size was at the start.
std::string copy_digested(const std::string& src, const std::string& dst);

// Writes an empty file at dst (replacing a file there), making its folders;
// false when it cannot.
bool write_empty_file(const std::string& dst);

// True when both paths name one existing file (the same path, a link to it,
// or a hard link): truncating the destination would then empty the source.
bool same_file(const std::string& a, const std::string& b);

// Creates the folder with every missing parent, each made with mode (less
// the umask; those that exist keep theirs); true when it exists afterwards.
bool make_folder_path(const std::string& path, mode_t mode = usual_folder_mode);

// Renames src over dst, replacing a file there; false when src cannot be
// renamed (dst a folder included).
bool rename_replacing(const std::string& src, const std::string& dst);

// Every regular file (or link to one) below folder at any depth, leaving out
// hidden entries and not following links to folders, as folder + "/" + the
// path below it, in the iteration's order.
std::vector<std::string> files_below(const std::string& folder);

bool is_folder(const std::string& path);

// Takes group's and others' permissions off folder and off every entry below
// it that this user owns, never through a link; true when nothing refused.
bool close_to_others(const std::string& folder);

}  // namespace qv
