// The file that keeps what was found of large objects across sign-ins: the
// user's snapshot stem followed by ".large", in the data directory, written
// in the safe-file form beside the tree's snapshot (whose bytes it leaves as
// they are). Without it the next sign-in's listing shows every large object
// as the manifest it is listed as again, of 0 bytes and remote.
//
// Content, integers unsigned 64-bit little-endian, no padding: version 1;
// the count of large objects, then per object the length and bytes of its
// path in the tree, its size, its identity (`first`, `second`), the hash,
// size and time digest it was listed with; the count of accepted cache
// files, then per file the length and bytes of its name in the content
// cache; and the length of the whole content.
//
// Threads: model thread; the file is read and written on the IO thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/large_objects.h"
#include "model/model_context.h"

namespace qv {

std::string large_objects_file_name(const std::string& user);

// Accepted cache files outside `content_dir` are left out.
std::vector<uint8_t> large_objects_bytes(const large_objects::kept& kept, const std::string& content_dir);
// Reads untrusted bytes: nothing for content that is cut short, of another
// version, inconsistent or holding a name that is no cache file's.
std::optional<large_objects::kept> parse_large_objects(const std::vector<uint8_t>& content,
                                                       const std::string& content_dir);

// Writes the file when what it keeps changed, at most one write at a time
// (a write that sign-out waits for); the changes made meanwhile are written
// once it has landed.
void save_large_objects(model_context ctx);
// done(what the file held, or nothing when it is missing or damaged) on the
// model thread, whatever happened meanwhile.
void read_large_objects(model_context ctx,
                        std::function<void(model_context, std::optional<large_objects::kept>)> done);

}  // namespace qv
