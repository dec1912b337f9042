// The tree snapshot file's content: the format version, the directory blob
// and a trailer holding the length of the whole content, all little-endian.
// The safe-file form (digest, ".bak" file) is put around it by the platform.
//
// Reading never fails loudly: any content that is not a usable snapshot gives
// a newly constructed, empty tree, so the next full listing fills it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "directory.h"
#include "platform/piece_source.h"

namespace qv {

// The version this program writes; older layouts are not read.
constexpr uint64_t snapshot_version = 5;

std::vector<uint8_t> write_snapshot(const directory& tree);
// The same content in pieces, from a tree frozen earlier: the tree may be
// changing on another thread meanwhile.
void write_snapshot(const directory_image& tree, piece_sink& out);

// Never null. usable, when given, tells whether the content was taken. The
// tree is built as the content's pieces arrive; what follows the trailer is
// left unread.
std::unique_ptr<directory> read_snapshot(piece_source& content, bool* usable = nullptr);
std::unique_ptr<directory> read_snapshot(const uint8_t* content, size_t length, bool* usable = nullptr);
inline std::unique_ptr<directory> read_snapshot(const std::vector<uint8_t>& content, bool* usable = nullptr) {
    return read_snapshot(content.data(), content.size(), usable);
}

}  // namespace qv
