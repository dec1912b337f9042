#include "platform/qt/file_copy.h"

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/qt/file_io.h"

namespace qv {

std::string folder_part(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

copy_outcome copy_into_place(QIODevice& source, qint64 size, const std::string& dst, bool replace) {
    // The temporary file keeps an existing destination's permissions and
    // gives a new one the usual permissions of a new file.
    QSaveFile staged(to_qpath(dst));
    if (!staged.open(QIODevice::WriteOnly)) return copy_outcome::destination_unopened;
    std::vector<char> buffer(static_cast<size_t>(std::min(size, copy_chunk_size)));
    for (qint64 remaining = size; remaining > 0;) {
        const qint64 chunk = std::min(remaining, copy_chunk_size);
        // A source that shrank or failed mid-way must not pass as a full copy.
        if (source.read(buffer.data(), chunk) != chunk || staged.write(buffer.data(), chunk) != chunk) {
            staged.cancelWriting();
            break;
        }
        remaining -= chunk;
    }
    if (!replace && QFileInfo::exists(to_qpath(dst))) staged.cancelWriting();
    // commit() flushes, closes and renames; after a cancel it only removes the temporary file.
    return staged.commit() ? copy_outcome::copied : copy_outcome::failed;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(to_native(a).constData(), &first) == 0 && ::stat(to_native(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool make_folder_path(const std::string& path) {
    if (path.empty()) return false;
    QDir().mkpath(to_qpath(path));
    return QFileInfo(to_qpath(path)).isDir();
}

bool rename_replacing(const std::string& src, const std::string& dst) {
    // rename(2) swaps the name over at once: a reader of dst sees the old
    // file or the new one, never neither.
    return std::rename(QFile::encodeName(to_qpath(src)).constData(), QFile::encodeName(to_qpath(dst)).constData()) == 0;
}

std::vector<std::string> files_below(const std::string& folder) {
    std::vector<std::string> files;
    QDirIterator it(to_qpath(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next().toStdString());
    return files;
}

bool is_folder(const std::string& path) { return QFileInfo(to_qpath(path)).isDir(); }

}  // namespace qv
