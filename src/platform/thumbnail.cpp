#include "platform/thumbnail.h"

#include "platform/bounded_image_decoder.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <stb_image_resize.h>
#include <stb_image_write.h>

namespace qv {

namespace {

// No single block a decode of a width x height image needs is larger than
// eight bytes a pixel (16-bit RGBA) plus the rows' filter bytes.
size_t decode_block_budget(int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 8 + static_cast<size_t>(height) * 8 +
           (1u << 20);
}

void append_png(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

thumbnail_size thumbnail_fit(int width, int height) {
    if (width < height) return {static_cast<int>(std::lround(width * 24.0 / height)), thumbnail_side};
    if (height < width) return {thumbnail_side, static_cast<int>(std::lround(height * 24.0 / width))};
    return {thumbnail_side, thumbnail_side};
}

std::vector<uint8_t> make_thumbnail(const uint8_t* bytes, size_t size, const thumbnail_limits& limits) {
    if (!bytes || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
    if (static_cast<long long>(size) > limits.max_file_bytes) return {};
    const int length = static_cast<int>(size);

    // The header alone tells the dimensions; a bomb is refused before any
    // pixel memory is taken.
    int width = 0, height = 0, channels = 0;
    if (!read_image_info(bytes, length, &width, &height, &channels)) return {};
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > limits.max_pixels) return {};

    // The decode may take no block larger than the header's dimensions need,
    // so a stream that inflates beyond them fails instead of taking memory.
    decoded_image pixels(decode_image(bytes, length, decode_block_budget(width, height), &width, &height, &channels));
    if (!pixels || channels < 1 || channels > 4) return {};

    const thumbnail_size fit = thumbnail_fit(width, height);
    if (fit.width <= 0 || fit.height <= 0) return {};

    std::vector<unsigned char> resized(static_cast<size_t>(fit.width) * fit.height * channels);
    if (!stbir_resize_uint8(pixels.get(), width, height, 0, resized.data(), fit.width, fit.height, 0, channels))
        return {};
    pixels.reset();

    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(append_png, &png, fit.width, fit.height, channels, resized.data(),
                                fit.width * channels))
        return {};
    return png;
}

void create_thumbnail(std::string path, plat& platform, std::function<void(std::vector<uint8_t>)> done,
                      thumbnail_limits limits) {
    platform.file_readall(path, [done = std::move(done), limits](std::vector<uint8_t> bytes) {
        done(make_thumbnail(bytes.data(), bytes.size(), limits));
    });
}

}  // namespace qv
