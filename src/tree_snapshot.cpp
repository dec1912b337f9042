#include "tree_snapshot.h"

#include "piece_reader.h"

namespace qv {
namespace {

void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> write_snapshot(const directory& tree) {
    const uint64_t d = tree.size_on_disk();
    std::vector<uint8_t> content(static_cast<size_t>(d + 16));
    put_u64(content.data(), snapshot_version);
    tree.serialise(content.data() + 8);
    put_u64(content.data() + 8 + d, d + 16);
    return content;
}

std::unique_ptr<directory> read_snapshot(piece_source& content, bool* usable) {
    auto tree = std::make_unique<directory>();
    piece_reader in(content);
    uint64_t version = 0;
    bool ok = false;
    if (in.left() >= 16 && in.get(version) && version >= snapshot_version) {
        // The trailer follows the blob: a blob that runs into it leaves no
        // trailer to read.
        uint64_t trailer = 0;
        if (auto consumed = tree->deserialise(version, in)) ok = in.get(trailer) && trailer == *consumed + 16;
        if (!ok) tree = std::make_unique<directory>();
    }
    if (usable) *usable = ok;
    return tree;
}

std::unique_ptr<directory> read_snapshot(const uint8_t* content, size_t length, bool* usable) {
    memory_piece_source whole(content, length);
    return read_snapshot(whole, usable);
}

}  // namespace qv
