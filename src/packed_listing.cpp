#include "packed_listing.h"

#include <algorithm>

namespace qv {
namespace {

// Large enough that the chunk list stays short at a million entries, small
// enough that the last chunk's spare room does not count.
constexpr size_t chunk_bytes = 256 * 1024;
constexpr size_t max_varint_bytes = 10;

void put_varint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void packed_listing::push_back(std::string_view path, int64_t size, content_hash hash, uint64_t modified) {
    const size_t limit = std::min(path.size(), last_.size());
    size_t shared = 0;
    while (shared < limit && path[shared] == last_[shared]) ++shared;
    const std::string_view rest = path.substr(shared);

    const size_t most = 3 * max_varint_bytes + rest.size() + 16 + 8;
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < most) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(chunk_bytes, most));
    }
    std::vector<uint8_t>& chunk = chunks_.back();
    put_varint(chunk, shared);
    put_varint(chunk, rest.size());
    chunk.insert(chunk.end(), rest.begin(), rest.end());
    put_varint(chunk, static_cast<uint64_t>(std::max<int64_t>(size, 0)) << 1 | (modified != 0 ? 1 : 0));
    put_u64(chunk, hash.first);
    put_u64(chunk, hash.second);
    if (modified != 0) put_u64(chunk, modified);

    last_.resize(shared);
    last_.append(rest);
    ++count_;
}

void packed_listing::append(packed_listing&& next) {
    if (next.count_ == 0) return;
    // The page's last chunk is trimmed to what it holds: a page's spare room,
    // kept for every page, would add up over a large container.
    next.chunks_.back().shrink_to_fit();
    if (chunks_.empty()) {
        chunks_ = std::move(next.chunks_);
    } else {
        chunks_.reserve(chunks_.size() + next.chunks_.size());
        for (std::vector<uint8_t>& chunk : next.chunks_) chunks_.push_back(std::move(chunk));
    }
    last_ = std::move(next.last_);
    count_ += next.count_;
    next.clear();
}

void packed_listing::clear() {
    std::vector<std::vector<uint8_t>>().swap(chunks_);
    std::string().swap(last_);
    count_ = 0;
}

size_t packed_listing::memory_bytes() const {
    size_t bytes = chunks_.capacity() * sizeof(chunks_[0]);
    for (const auto& chunk : chunks_) bytes += chunk.capacity();
    return bytes;
}

}  // namespace qv
