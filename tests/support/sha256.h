// A plain SHA-256 for the test kit's safe-file form (the core has no crypto of
// its own; the desktop build uses Qt's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::test {

std::array<uint8_t, 32> sha256(const uint8_t* data, size_t size);

inline std::array<uint8_t, 32> sha256(const std::vector<uint8_t>& bytes) {
    return sha256(bytes.data(), bytes.size());
}

}  // namespace qv::test
