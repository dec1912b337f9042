// A plain SHA-256 for the test kit's safe-file form (the core has no crypto of
// its own; the desktop build uses Qt's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::test {

std::array<uint8_t, 32> sha256(const uint8_t* data, size_t size);

// The same digest over bytes that come in parts.
class sha256_stream {
public:
    void add(const uint8_t* data, size_t size);
    std::array<uint8_t, 32> finish();

private:
    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t partial_[64] = {};
    size_t partial_size_ = 0;
    uint64_t total_ = 0;
};

inline std::array<uint8_t, 32> sha256(const std::vector<uint8_t>& bytes) {
    return sha256(bytes.data(), bytes.size());
}

}  // namespace qv::test
