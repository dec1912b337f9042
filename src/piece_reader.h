// Little-endian values and runs of bytes read from a piece_source, for the
// snapshot reader. A value may straddle two pieces. A read that needs more
// bytes than are left, or that meets the end of the pieces early, fails; the
// reader is given up on after its first failure, so what it had consumed of
// that read does not matter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/piece_source.h"

namespace qv {

class piece_reader {
public:
    explicit piece_reader(piece_source& source) : source_(source) {}
    piece_reader(const piece_reader&) = delete;
    piece_reader& operator=(const piece_reader&) = delete;

    template <typename T>
    bool get(T& value) {
        std::make_unsigned_t<T> u = 0;
        uint8_t raw[sizeof(T)];
        const uint8_t* p = at_;
        if (static_cast<size_t>(end_ - at_) >= sizeof(T)) {
            at_ += sizeof(T);
        } else {
            if (!bytes(raw, sizeof(T))) return false;
            p = raw;
        }
        for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
        value = static_cast<T>(u);
        return true;
    }

    // A count of elements of element_size bytes each that must all still fit.
    bool count(uint64_t& n, uint64_t element_size) { return get(n) && n <= left() / element_size; }

    // Copies n bytes out, across as many pieces as they span.
    bool bytes(void* out, uint64_t n);
    bool skip(uint64_t n) { return bytes(nullptr, n); }

    // Words stored little-endian, as many as the vector is resized to.
    template <typename Word>
    bool words(std::vector<Word>& out, uint64_t n) {
        if (n > left() / sizeof(Word)) return false;
        out.resize(static_cast<size_t>(n));
        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) return bytes(out.data(), n * sizeof(Word));
        for (Word& w : out)
            if (!get(w)) return false;
        return true;
    }

    uint64_t left() const { return static_cast<uint64_t>(end_ - at_) + source_.left(); }
    uint64_t consumed() const { return before_piece_ + static_cast<uint64_t>(at_ - piece_start_); }

private:
    bool next_piece();

    piece_source& source_;
    const uint8_t* piece_start_ = nullptr;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t before_piece_ = 0;  // bytes of the pieces before the current one
};

inline bool piece_reader::next_piece() {
    before_piece_ += static_cast<uint64_t>(end_ - piece_start_);
    const piece p = source_.next();
    piece_start_ = at_ = p.data;
    end_ = p.data + p.size;
    return p.size != 0;
}

inline bool piece_reader::bytes(void* out, uint64_t n) {
    if (n > left()) return false;
    auto* to = static_cast<uint8_t*>(out);
    while (n != 0) {
        if (at_ == end_ && !next_piece()) return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(end_ - at_)));
        if (to) {
            std::memcpy(to, at_, take);
            to += take;
        }
        at_ += take;
        n -= take;
    }
    return true;
}

}  // namespace qv
