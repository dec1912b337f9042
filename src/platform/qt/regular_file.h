// Opening local files that must be regular files: an upload's source and a
// download's content-cache file. None of these calls follows a link at the
// path's last component or waits on a FIFO or a device: they open with
// O_NOFOLLOW | O_NONBLOCK and look at what they opened (fstat) before using
// it. Safe on any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>

#include <optional>
#include <string>

namespace qv {

// What tells a file from another one put at its path.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const file_identity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const file_identity& other) const { return !(*this == other); }
};

inline file_identity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The identity of the entry at path itself (a link is not followed).
std::optional<file_identity> entry_identity(const QByteArray& path);

// A descriptor read-only and close-on-exec with what fstat gave for it, or
// -1 and why the file was refused (a sentence for the log).
struct opened_file {
    int fd = -1;
    struct stat info {};
    std::string problem;
};

// Opens path for reading only when it names a regular file (not through a
// link) and, when expected is given, that very file. The caller closes fd.
opened_file open_regular_file(const QByteArray& path, const std::optional<file_identity>& expected = std::nullopt);

// Leaves at path either a regular file of the user's own or nothing: a link
// (dangling or not), a folder with what it holds (links in it removed as
// links), a FIFO, a socket or a file of another owner is removed, never
// followed. A device node stays. False when something other than such a
// file stays there.
bool clear_for_own_file(const QByteArray& path);

// Opens path for reading and appending, making a missing file with mode,
// only when it is a regular file of the user's own; -1 otherwise.
int open_own_regular_file(const QByteArray& path, mode_t mode);

// Empties the regular file of the user's own at path, never through a link;
// false when there is no such file or it cannot be emptied.
bool empty_own_file(const QByteArray& path);

}  // namespace qv
