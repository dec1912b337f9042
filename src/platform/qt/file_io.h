// Small helpers shared by the desktop file operations: path conversion,
// checked writes, and the permissions of the program's own files.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

class QFile;

namespace qv {

// A UTF-8 path as Qt's path string.
inline QString to_qpath(const std::string& path) { return QString::fromStdString(path); }

// A UTF-8 path as the bytes the system calls take.
QByteArray to_native(const std::string& path);

// True when all size bytes were accepted by the file.
bool write_fully(QFile& file, const uint8_t* data, size_t size);

// Everything the program writes in its data folder (state files, the log,
// the content cache and its folders) is the user's alone, made so when it
// is created: the cached content and the log are as private as the keyring.
// Files the user saves into a folder of their choosing get the usual
// permissions a new file gets (0666 and 0777 less the umask).
inline constexpr mode_t own_file_mode = 0600;
inline constexpr mode_t own_folder_mode = 0700;
inline constexpr mode_t usual_file_mode = 0666;
inline constexpr mode_t usual_folder_mode = 0777;

// Opens path into file write-only and emptied; a new file is made with
// own_file_mode, an existing one keeps its permissions. False when it
// cannot be opened.
bool open_own_file(QFile& file, const std::string& path);

}  // namespace qv
