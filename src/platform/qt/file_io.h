// Small helpers shared by the desktop file operations: path conversion and
// checked writes.
#pragma once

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

}  // namespace qv
