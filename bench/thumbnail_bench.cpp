// Thumbnail of a 24-megapixel JPEG (6000 x 4000, made here with
// stb_image_write): time per thumbnail and the peak of heap bytes held while
// one is made (the decoder's pixels included, since stb allocates with
// malloc, which this program counts).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "platform/thumbnail.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELVO_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVO_COUNT_MALLOC 0
#endif
#endif
#ifndef ZELVO_COUNT_MALLOC
#define ZELVO_COUNT_MALLOC 1
#endif

namespace {

std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};

}  // namespace

#if ZELVO_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

void grew(void* p) {
    if (!p) return;
    const long long now = live_bytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

long long size_of(void* p) { return p ? static_cast<long long>(malloc_usable_size(p)) : 0; }

}  // namespace

// Every malloc of the process, stb's included, is counted (not under the
// sanitizers, which own malloc themselves).
extern "C" void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    grew(p);
    return p;
}
extern "C" void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    grew(p);
    return p;
}
extern "C" void* realloc(void* old, size_t n) {
    const long long old_size = size_of(old);
    void* p = __libc_realloc(old, n);
    if (p || n == 0) {
        live_bytes -= old_size;
        grew(p);
    }
    return p;
}
extern "C" void free(void* p) {
    live_bytes -= size_of(p);
    __libc_free(p);
}
#endif

namespace {

void append(void* context, void* data, int size) {
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(),
                                                        static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A photo-like image: smooth gradients with a little texture, so the JPEG
// has the size of a real camera file rather than of a flat colour.
const std::vector<uint8_t>& photo_jpeg() {
    static const std::vector<uint8_t> jpeg = [] {
        const int width = 6000, height = 4000;
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
        uint32_t noise = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
                p[0] = static_cast<unsigned char>((x * 255 / width + (noise >> 28)) & 0xff);
                p[1] = static_cast<unsigned char>((y * 255 / height + (noise >> 29)) & 0xff);
                p[2] = static_cast<unsigned char>(((x + y) & 0xff) ^ (noise >> 30));
            }
        std::vector<uint8_t> out;
        stbi_write_jpg_to_func(append, &out, width, height, 3, pixels.data(), 90);
        return out;
    }();
    return jpeg;
}

void BM_thumbnail_of_24_megapixel_jpeg(benchmark::State& state) {
    const auto& jpeg = photo_jpeg();
    long long peak = 0;
    size_t png = 0;
    for (auto _ : state) {
        const long long before = live_bytes.load();
        peak_bytes = before;
        auto thumbnail = qv::make_thumbnail(jpeg.data(), jpeg.size());
        peak = std::max(peak, peak_bytes.load() - before);
        png = thumbnail.size();
        benchmark::DoNotOptimize(thumbnail.data());
    }
    state.counters["jpeg_MiB"] = static_cast<double>(jpeg.size()) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["png_bytes"] = static_cast<double>(png);
}
BENCHMARK(BM_thumbnail_of_24_megapixel_jpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
