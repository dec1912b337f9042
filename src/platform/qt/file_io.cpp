#include "platform/qt/file_io.h"

#include <QFile>

namespace qv {

QByteArray to_native(const std::string& path) { return QFile::encodeName(to_qpath(path)); }

bool write_fully(QFile& file, const uint8_t* data, size_t size) {
    if (size == 0) return true;
    return file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
           static_cast<qint64>(size);
}

}  // namespace qv
