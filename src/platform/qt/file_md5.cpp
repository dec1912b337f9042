/*
 * Streams a file through MD5 into hex.
 */
#include "platform/qt/file_md5.h"

#include <QCryptographicHash>
#include <QFile>

namespace qv {

QByteArray file_md5(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // An empty file still yields 32 digits; empty means failure.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
    return hash.result().toHex();
}

}  // namespace qv
