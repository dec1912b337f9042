// Opening a downloaded file with the desktop's default application without
// handing it the content-cache file: the cache file is named by its MD5, and
// a program that edits in place would make the two disagree. Each opened file
// is a read-only copy (the user's alone, as the cache is) named after the
// file, in a folder of its own below the
// content cache ("opened/<cache file name>/<file name>"), so clearing the
// cache at sign-out removes the copies too.
#pragma once

#include <QString>

namespace qv {

// Where the copy of `cache_path` opened as `name` goes. A name that is not a
// plain file name ("", ".", "..", or holding "/", "\" or NUL) is replaced by
// the cache file's own name; a name longer than the file system allows is
// shortened (see open_copy_file_name).
QString open_copy_path(const QString& cache_path, const QString& name);

// `name` as a file name of at most `limit` bytes in the file system's
// encoding: unchanged when it fits; otherwise the start of the name, a "~"
// and eight hex digits of a hash of the whole name (two long names that begin
// alike stay apart), and the name's extension, so that the desktop still
// knows the type. Characters are never cut in half.
QString open_copy_file_name(const QString& name, int limit);

// Writes the read-only copy (replacing an earlier one); its path, or an empty
// string when the cache file cannot be read, the copy not written, or the
// copies are being finished (finish_open_copies).
QString make_open_copy(const QString& cache_path, const QString& name);

// Makes the copy on a pool thread, then asks the desktop on the GUI thread to
// open it; nothing is opened when the copy fails. Call on the GUI thread
// while the application object exists.
void open_read_only_copy(const QString& cache_path, const QString& name);

// Called at shut-down on the GUI thread before the application object goes:
// copies still waiting are dropped, a running one stops at its next block
// (its partial file removed), and nothing more is handed to the GUI thread.
// Returns once no copy runs; later copies run again.
void finish_open_copies();

}  // namespace qv
