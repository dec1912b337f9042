/*
 * Turns UTF-8 paths into native names, which the own-file open builds on, and reports a short
 * write as failure.
 */
#include "platform/qt/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace qv {

QByteArray to_native(const std::string& path) { return QFile::encodeName(to_qpath(path)); }

bool write_fully(QFile& file, const uint8_t* data, size_t size) {
    if (size == 0) return true;
    return file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
           static_cast<qint64>(size);
}

bool open_own_file(QFile& file, const std::string& path) {
    const int fd = ::open(to_native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, own_file_mode);
    if (fd < 0) return false;
    // On success the QFile owns fd and closes it; after a failed open it is still ours to close.
    if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

}  // namespace qv
