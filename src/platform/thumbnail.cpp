#include "platform/thumbnail.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

namespace qv {

namespace {

struct stbi_pixels_free {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};
using decoded_pixels = std::unique_ptr<unsigned char, stbi_pixels_free>;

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
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) return {};
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > limits.max_pixels) return {};

    decoded_pixels pixels(stbi_load_from_memory(bytes, length, &width, &height, &channels, 0));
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
