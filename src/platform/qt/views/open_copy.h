// Opening a downloaded file with the desktop's default application without
// handing it the content-cache file: the cache file is named by its MD5, and
// a program that edits in place would make the two disagree. Each opened file
// is a read-only copy named after the file, in a folder of its own below the
// content cache ("opened/<cache file name>/<file name>"), so clearing the
// cache at sign-out removes the copies too.
#pragma once

#include <QString>

namespace qv {

// Where the copy of `cache_path` opened as `name` goes. A name that is not a
// plain file name ("", ".", "..", or holding "/", "\" or NUL) is replaced by
// the cache file's own name.
QString open_copy_path(const QString& cache_path, const QString& name);

// Writes the read-only copy (replacing an earlier one); its path, or an empty
// string when the cache file cannot be read or the copy not written.
QString make_open_copy(const QString& cache_path, const QString& name);

// Makes the copy on a pool thread, then asks the desktop on the GUI thread to
// open it; nothing is opened when the copy fails. Call on the GUI thread.
void open_read_only_copy(const QString& cache_path, const QString& name);

}  // namespace qv
