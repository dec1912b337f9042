// A container listing held packed while its pages come in: each entry's path
// (front-coded against the one before, as the store lists names in byte
// order), its size and its content hash, in fixed-size chunks. A listing of a
// million objects then costs a few dozen bytes an object instead of a string,
// a size and a hash apiece, and it grows without the copy a doubling vector
// makes, so the sign-in never holds much beside the tree it builds.
//
// Read back only in order, from the first entry on. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/records.h"

namespace qv {

class packed_listing {
public:
    // size below 0 is kept as 0. `modified` (a digest of the listed time of
    // change, 0 for none) costs nothing when 0; it is kept for the entries
    // whose identity only their time shows.
    void push_back(std::string_view path, int64_t size, content_hash hash, uint64_t modified = 0);
    // Takes every entry of a listing whose paths follow this one's (the next
    // page), chunks and all: its first path is coded against none, so it
    // reads the same after any other.
    void append(packed_listing&& next);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Frees every chunk.
    void clear();
    // The chunks' bytes, their list included.
    size_t memory_bytes() const;

    // Calls fn(std::string_view path, int64_t size, const content_hash& hash)
    // for every entry in order, with the entry's `modified` as a fourth
    // argument when fn takes one; the path is valid only during the call.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        std::string path;
        for (const std::vector<uint8_t>& chunk : chunks_) {
            const uint8_t* p = chunk.data();
            const uint8_t* const end = p + chunk.size();
            while (p < end) {
                const size_t shared = static_cast<size_t>(read_varint(p));
                const size_t rest = static_cast<size_t>(read_varint(p));
                path.resize(shared);
                path.append(reinterpret_cast<const char*>(p), rest);
                p += rest;
                // The size's lowest bit tells whether a time follows the hash.
                const uint64_t sized = read_varint(p);
                const auto size = static_cast<int64_t>(sized >> 1);
                content_hash hash{read_u64(p), read_u64(p + 8)};
                p += 16;
                uint64_t modified = 0;
                if (sized & 1) {
                    modified = read_u64(p);
                    p += 8;
                }
                if constexpr (std::is_invocable_v<Fn&, std::string_view, int64_t, const content_hash&, uint64_t>)
                    fn(std::string_view(path), size, hash, modified);
                else
                    fn(std::string_view(path), size, hash);
            }
        }
    }

private:
    static uint64_t read_varint(const uint8_t*& p) {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t byte = *p++;
            v |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return v;
        }
    }
    static uint64_t read_u64(const uint8_t* p) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        return v;
    }

    std::vector<std::vector<uint8_t>> chunks_;
    std::string last_;  // the path pushed last, the next one's reference
    size_t count_ = 0;
};

}  // namespace qv
