// A file's content handed over in order, one piece at a time, as its reader
// asks for it: a large file is read without ever being held whole; and the
// same for a content written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qv {

struct piece {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

class piece_source {
public:
    virtual ~piece_source() = default;
    // The bytes not yet handed over, known before the first piece; a reader
    // checks a length it is given against it before it allocates.
    virtual uint64_t left() const = 0;
    // The next piece, valid until the next call; empty at the end of the
    // content, and from the first failed read on (left() may then promise
    // bytes that never come).
    virtual piece next() = 0;
};

// Where a file's content goes in order, one piece at a time, as its writer
// makes it: a large file is written without ever being held whole. A piece
// is used before put returns; a write that failed takes the rest unused.
class piece_sink {
public:
    virtual ~piece_sink() = default;
    virtual void put(const uint8_t* data, size_t size) = 0;
};

// Bytes already in memory, handed over in pieces of at most piece_size bytes.
class memory_piece_source : public piece_source {
public:
    memory_piece_source(const uint8_t* data, size_t size, size_t piece_size = SIZE_MAX)
        : at_(data), left_(size), piece_size_(std::max<size_t>(piece_size, 1)) {}

    uint64_t left() const override { return left_; }
    piece next() override {
        const piece p{at_, std::min(left_, piece_size_)};
        at_ += p.size;
        left_ -= p.size;
        return p;
    }

private:
    const uint8_t* at_;
    size_t left_;
    size_t piece_size_;
};

}  // namespace qv
