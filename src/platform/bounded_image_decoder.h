// Image decoding whose every allocation is held to a budget.
//
// The stb decoder keeps inflating a PNG stream past its input's end (it reads
// zeros there), so a few hundred bytes can ask for gigabytes whatever the
// header's dimensions say. This decoder is stb's own, compiled here with
// allocation functions that refuse any single block above the budget; a
// refused block fails the decode cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

struct decoded_image_free {
    void operator()(unsigned char* pixels) const;
};
using decoded_image = std::unique_ptr<unsigned char, decoded_image_free>;

// Dimensions and channel count from the header alone; false when unreadable.
bool read_image_info(const uint8_t* bytes, int length, int* width, int* height, int* channels);

// The pixels in the image's own channel count, or null when the image cannot
// be decoded or a block of more than max_block_bytes would be needed.
decoded_image decode_image(const uint8_t* bytes, int length, size_t max_block_bytes, int* width, int* height,
                           int* channels);

}  // namespace qv
