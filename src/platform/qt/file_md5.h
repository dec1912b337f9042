// The MD5 of a whole local file, read through in one call: blocks for the
// file's length, so it runs on the IO thread or a transfer's own job, never
// on the GUI thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// The hex MD5 (lower case) of a whole file, or empty when it cannot be read.
QByteArray file_md5(const QString& path);

}  // namespace qv
