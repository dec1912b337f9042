#include "platform/bounded_image_decoder.h"

#include <cstdlib>

namespace {

// The budget of the decode running on this thread; 0 outside a decode.
thread_local size_t block_budget = 0;

// Zeroed: stb's JPEG decoder reads the Huffman tables of its state block
// unwritten when a scan names a table the file never defines, and garbage
// there sends its table lookups anywhere in memory.
void* budget_malloc(size_t size) { return size > block_budget ? nullptr : std::calloc(1, size); }
void* budget_realloc(void* block, size_t size) { return size > block_budget ? nullptr : std::realloc(block, size); }

}  // namespace

// stb's decoder with our allocation functions, its symbols kept to this file
// (the program also links the system's stb library for resizing and writing).
#define STBI_MALLOC(size) budget_malloc(size)
#define STBI_REALLOC(block, size) budget_realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace qv {

void decoded_image_free::operator()(unsigned char* pixels) const { std::free(pixels); }

bool read_image_info(const uint8_t* bytes, int length, int* width, int* height, int* channels) {
    // Reading a header needs no more than the decoder's own state (about 20 KiB for JPEG).
    block_budget = 1u << 20;
    const bool read = stbi_info_from_memory(bytes, length, width, height, channels) != 0;
    block_budget = 0;
    return read;
}

decoded_image decode_image(const uint8_t* bytes, int length, size_t max_block_bytes, int* width, int* height,
                           int* channels) {
    block_budget = max_block_bytes;
    unsigned char* pixels = stbi_load_from_memory(bytes, length, width, height, channels, 0);
    block_budget = 0;
    return decoded_image(pixels);
}

}  // namespace qv
