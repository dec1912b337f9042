#include "tree_snapshot.h"

namespace qv {
namespace {

void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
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

std::unique_ptr<directory> read_snapshot(const uint8_t* content, size_t length, bool* usable) {
    auto tree = std::make_unique<directory>();
    bool ok = false;
    if (length >= 16 && get_u64(content) >= snapshot_version) {
        if (auto consumed = tree->deserialise(get_u64(content), content + 8, length - 8)) {
            const uint64_t c = *consumed;
            ok = c <= length - 16 && get_u64(content + 8 + c) == c + 16;
        }
        if (!ok) tree = std::make_unique<directory>();
    }
    if (usable) *usable = ok;
    return tree;
}

}  // namespace qv
