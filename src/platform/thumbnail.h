// The small PNG thumbnails the explorer shows for downloaded images: the file
// is decoded, fitted into 24 x 24 with its aspect ratio kept, and encoded as
// PNG with the image's own channel count.
//
// Files above a size cap and images above a pixel cap get no thumbnail, so a
// huge file or a decompression bomb cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/plat.h"

namespace qv {

struct thumbnail_limits {
    long long max_file_bytes = 64LL << 20;  // 64 MiB
    long long max_pixels = 64LL << 20;      // width x height, checked before decoding
};

struct thumbnail_size {
    int width = 0;
    int height = 0;
};

constexpr int thumbnail_side = 24;

// The size an image of width x height gets inside 24 x 24: the longer side
// becomes 24, the shorter one is rounded half away from zero (and may be 0).
thumbnail_size thumbnail_fit(int width, int height);

// PNG bytes of the thumbnail of encoded image bytes, or empty bytes when the
// image is too large, cannot be decoded, or fits into no whole pixel.
std::vector<uint8_t> make_thumbnail(const uint8_t* bytes, size_t size,
                                    const thumbnail_limits& limits = thumbnail_limits{});

// Returns at once. The file is read whole; the work and the single call of
// `done` (PNG bytes, or empty bytes for no thumbnail) happen on the thread
// that delivers the platform's file results (the IO thread). Callers that can
// ask for the file's size first should not ask for files above the cap.
void create_thumbnail(std::string path, plat& platform, std::function<void(std::vector<uint8_t>)> done,
                      thumbnail_limits limits = thumbnail_limits{});

}  // namespace qv
