/*
 * Writes a directory as a version word, its blob and a length trailer, and rebuilds one from such
 * content. Writing goes through a frozen image into a sink; the vector form only supplies a sink
 * in memory. Reading keeps the tree only if the blob's length and the trailer agree.
 */
#include "tree_snapshot.h"

#include "piece_reader.h"

namespace qv {
namespace {

void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class vector_sink : public piece_sink {
public:
    explicit vector_sink(std::vector<uint8_t>& to) : to_(to) {}
    void put(const uint8_t* data, size_t size) override { to_.insert(to_.end(), data, data + size); }

private:
    // Held by reference, so the vector must outlive the sink.
    std::vector<uint8_t>& to_;
};

}  // namespace

void write_snapshot(const directory_image& tree, piece_sink& out) {
    const uint64_t d = tree.size_on_disk();
    uint8_t word[8];
    put_u64(word, snapshot_version);
    out.put(word, 8);
    tree.serialise(out);
    // Two 8-byte words surround the blob: a blob of 100 bytes gets the trailer 116.
    put_u64(word, d + 16);
    out.put(word, 8);
}

std::vector<uint8_t> write_snapshot(const directory& tree) {
    const std::shared_ptr<const directory_image> frozen = tree.image();
    std::vector<uint8_t> content;
    content.reserve(static_cast<size_t>(frozen->size_on_disk() + 16));
    vector_sink out(content);
    write_snapshot(*frozen, out);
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
        // A failed read may have filled part of the tree, so a new empty one takes its place.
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
