// Thumbnails of arbitrary file bytes (downloaded content is untrusted): no
// crash, and the answer is empty or a PNG of at most 24 x 24 pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <stb_image.h>

#include "platform/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small caps keep each run fast; the checks are the same at any cap.
    qv::thumbnail_limits limits;
    limits.max_file_bytes = 1 << 20;
    limits.max_pixels = 1 << 20;
    const auto png = qv::make_thumbnail(data, size, limits);
    if (png.empty()) return 0;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels) ||
        width < 1 || width > 24 || height < 1 || height > 24 || (width != 24 && height != 24))
        std::abort();
    return 0;
}
