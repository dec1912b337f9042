// File copying, folder creation, renaming and folder walking for the desktop
// platform's IO thread. Plain functions on UTF-8 paths; failures are values.
#pragma once

#include <QFile>

#include <string>
#include <vector>

namespace qv {

inline constexpr qint64 copy_chunk_size = 1048576;

// dst up to and including its last "/"; empty when it has none.
std::string folder_part(const std::string& path);

// Copies src into the opened dst at most copy_chunk_size bytes at a time, up to
// the size src had when opened. False when src cannot be opened, a read fails
// or ends early, or a write (the final flush included) falls short.
bool copy_contents(const std::string& src, QFile& dst);

// True when both paths name one existing file (the same path, a link to it,
// or a hard link): truncating the destination would then empty the source.
bool same_file(const std::string& a, const std::string& b);

// Creates the folder with every missing parent; true when it exists afterwards.
bool make_folder_path(const std::string& path);

// False when dst exists or src cannot be renamed.
bool rename_without_replacing(const std::string& src, const std::string& dst);

// Every regular file (or link to one) below folder at any depth, leaving out
// hidden entries and not following links to folders, as folder + "/" + the
// path below it, in the iteration's order.
std::vector<std::string> files_below(const std::string& folder);

bool is_folder(const std::string& path);

}  // namespace qv
