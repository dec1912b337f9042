// Thumbnails: fitted into 24 x 24 with the image's own channels, and no
// thumbnail for what cannot or must not be decoded.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/device_platform.h"
#include "platform/thumbnail.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// The image writer may hand over its output in several pieces, so each call appends to the string
// that context points to.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A gradient, so the resize has something to average.
std::vector<unsigned char> pixels(int width, int height, int channels) {
    // The cast comes first so that the whole product is computed as size_t.
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * channels);
    // The values step by 7 and wrap at 256: index 36 gives 252 and index 37 gives 3.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
    return out;
}

std::string png(int width, int height, int channels) {
    std::string out;
    auto data = pixels(width, height, channels);
    // The last argument is the distance between rows in bytes. pixels() packs the rows without
    // padding, so it is width times channels.
    stbi_write_png_to_func(append, &out, width, height, channels, data.data(), width * channels);
    return out;
}

std::string jpeg(int width, int height, int channels, int quality = 90) {
    std::string out;
    auto data = pixels(width, height, channels);
    stbi_write_jpg_to_func(append, &out, width, height, channels, data.data(), quality);
    return out;
}

struct decoded_size {
    int width, height, channels;
};

// Accepts PNG alone, so it also checks that a JPEG source yields a PNG thumbnail. Bytes 1 to 3 of
// the signature spell "PNG", and the length check keeps the iterators in range for an empty
// thumbnail. The size and channels are read from the header without decoding pixels.
std::optional<decoded_size> png_size(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8 || std::string(bytes.begin() + 1, bytes.begin() + 4) != "PNG") return std::nullopt;
    decoded_size s{};
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &s.width, &s.height, &s.channels))
        return std::nullopt;
    return s;
}

struct thumbnail_test : ::testing::Test {
    test::temp_dir dir;
    // os is declared before platform because platform is built from it, and both work on the same
    // temporary folder.
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};

    // Writes the file, asks for its thumbnail and pumps until it is answered.
    std::vector<uint8_t> thumbnail_of(const std::string& name, const std::string& content,
                                      thumbnail_limits limits = {}) {
        test::write_file(dir.file(name), content);
        int calls = 0;
        // Starts with a dummy byte, so an empty result proves that the callback has delivered an
        // empty thumbnail and was not merely skipped.
        std::vector<uint8_t> result{'x'};
        // The callback refers to locals of this function, so it has to run inside the pump below.
        // The counts before and after the pump show that it runs neither early nor twice.
        create_thumbnail(dir.file(name), platform, [&](std::vector<uint8_t> bytes) {
            ++calls;
            result = std::move(bytes);
        }, limits);
        EXPECT_EQ(calls, 0) << "answers later, on the IO thread";
        os->pump();
        EXPECT_EQ(calls, 1);
        return result;
    }
};

TEST_F(thumbnail_test, fits_into_24_by_24_keeping_aspect_ratio) {
    struct fit_case {
        int width, height, thumb_width, thumb_height;
    };
    // The longer side becomes 24 and the other is scaled by the same factor and rounded. For 30 x
    // 7 that is 7 * 24 / 30 = 5.6, so 6; for 48 x 1 it is 0.5, which rounds up to 1. Images
    // smaller than the box are enlarged, as 10 x 10 shows.
    const fit_case cases[] = {
        {100, 50, 24, 12}, {50, 100, 12, 24}, {30, 7, 24, 6}, {7, 30, 6, 24},
        {10, 10, 24, 24},  {2, 1, 24, 12},    {48, 1, 24, 1}, {16, 24, 16, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto size = png_size(thumbnail_of("image.png", png(c.width, c.height, 3)));
        // Must stop the test on failure, since the lines below read through the optional.
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.thumb_width);
        EXPECT_EQ(size->height, c.thumb_height);
        EXPECT_EQ(size->channels, 3);
    }
}

TEST_F(thumbnail_test, keeps_the_images_own_channel_count) {
    // Each image has another channel count, and the thumbnail must neither gain nor lose one.
    auto rgba = png_size(thumbnail_of("a.png", png(40, 40, 4)));
    auto grey_alpha = png_size(thumbnail_of("b.png", png(40, 40, 2)));
    auto grey = png_size(thumbnail_of("c.png", png(40, 30, 1)));
    auto colour = png_size(thumbnail_of("d.jpg", jpeg(30, 40, 3)));
    ASSERT_TRUE(rgba && grey_alpha && grey && colour);
    EXPECT_EQ(rgba->channels, 4);
    EXPECT_EQ(grey_alpha->channels, 2);
    EXPECT_EQ(grey->channels, 1);
    // 40 x 30 shrinks by 24 / 40, so the height becomes 18. The JPEG is the same case turned on
    // its side.
    EXPECT_EQ(grey->height, 18);
    EXPECT_EQ(colour->channels, 3);
    EXPECT_EQ(colour->width, 18);
}

TEST_F(thumbnail_test, gives_no_thumbnail_for_what_cannot_be_decoded) {
    EXPECT_TRUE(thumbnail_of("empty.jpg", "").empty());
    EXPECT_TRUE(thumbnail_of(".jpg", "plain text, not an image\n").empty());
    // The explicit length of 16 keeps the zero bytes, which would otherwise end the string at
    // once. The literal is split after \x18 because the "f" that follows would be read as another
    // hex digit.
    EXPECT_TRUE(thumbnail_of("photo.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16) + std::string(64, 'h'))
                    .empty());
    // Here the short side is 1 * 24 / 100 = 0.24, unlike the 48 x 1 case above, which still rounds
    // to 1.
    EXPECT_TRUE(thumbnail_of("thin.png", png(1, 100, 3)).empty()) << "the short side rounds to 0";
    // The first 60 bytes hold the whole signature and header, 33 bytes, but not the whole image,
    // so the size can be read while the decode fails.
    EXPECT_TRUE(thumbnail_of("cut.png", png(40, 40, 3).substr(0, 60)).empty());

    int calls = 0;
    // A file that cannot be read is still answered, once and with no bytes, so a caller that waits
    // for the answer is not left hanging.
    create_thumbnail(dir.file("missing.png"), platform, [&](std::vector<uint8_t> bytes) {
        EXPECT_TRUE(bytes.empty());
        ++calls;
    });
    os->pump();
    EXPECT_EQ(calls, 1);
}

TEST_F(thumbnail_test, refuses_files_above_the_size_cap) {
    const std::string image = png(40, 40, 3);
    thumbnail_limits small;
    // The cap is inclusive: one byte below the file's size refuses it, and exactly its size lets
    // it through.
    small.max_file_bytes = static_cast<long long>(image.size()) - 1;
    EXPECT_TRUE(thumbnail_of("big.png", image, small).empty());
    small.max_file_bytes = static_cast<long long>(image.size());
    EXPECT_FALSE(thumbnail_of("big.png", image, small).empty());
}

TEST_F(thumbnail_test, refuses_images_above_the_pixel_cap_before_decoding) {
    thumbnail_limits small;
    // The same inclusive rule for pixels: 1599 refuses a 40 x 40 image and 1600 accepts it.
    small.max_pixels = 40 * 40 - 1;
    EXPECT_TRUE(thumbnail_of("many.png", png(40, 40, 3), small).empty());
    small.max_pixels = 40 * 40;
    EXPECT_FALSE(thumbnail_of("many.png", png(40, 40, 3), small).empty());

    // A few hundred bytes whose header claims 30000 x 30000 pixels: refused
    // from the header, with the default caps.
    std::string bomb = png(8, 8, 1);
    // 30000 is 0x7530, written with the highest byte first as PNG stores its numbers.
    const unsigned char side[4] = {0x00, 0x00, 0x75, 0x30};
    // The width starts at byte 16, after the 8-byte signature, the 4-byte chunk length and the
    // 4-byte chunk type. The height follows at byte 20. Together they claim 900 million pixels.
    bomb.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    bomb.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    EXPECT_TRUE(thumbnail_of("bomb.png", bomb).empty());
}

TEST_F(thumbnail_test, refuses_a_small_png_whose_stream_inflates_past_its_dimensions) {
    // A 5 x 9 PNG whose compressed stream, read on past its end, would inflate
    // without bound: the decode fails on its block budget instead.
    const unsigned char inflating[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x09, 0x08, 0x06, 0x00, 0x00, 0x00, 0xfa, 0xad, 0xe6,
        0x9e, 0x00, 0x00, 0x00, 0xbc, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x50, 0xf5, 0xca,
        0x9f, 0xb2, 0xf3, 0xe2, 0x4d, 0x86, 0x6f, 0xd1, 0xf4, 0x3d, 0x0f, 0xd9, 0xb4, 0x03, 0x4a, 0x67,
        0xed, 0x67, 0xe0, 0x36, 0x08, 0xad, 0x9a, 0x7f, 0xe4, 0x25, 0x9f, 0x71, 0x44, 0xed, 0xa2, 0xe3,
        0x6f, 0x04, 0xcd, 0xa2, 0x1b, 0x96, 0x9e, 0x62, 0x10, 0xb3, 0x4e, 0x68, 0x5d, 0x75, 0xfe, 0x8b,
        0xa4, 0x5d, 0x72, 0xc7, 0xe2, 0x4b, 0xdf, 0x65, 0x1c, 0xd3, 0xba, 0x37, 0x5c, 0x65, 0x50, 0x74,
        0xcb, 0x9e, 0xb0, 0xf5, 0xd6, 0x7f, 0x15, 0xcf, 0xbc, 0xc9, 0x3b, 0xee, 0x32, 0xa9, 0xfb, 0x14,
        0x4e, 0xdb, 0xfd, 0x80, 0x41, 0x27, 0xb0, 0x6c, 0xf6, 0x81, 0xa7, 0x5c, 0xfa, 0x21, 0x95, 0xf3,
        0x0e, 0xbf, 0xe0, 0x35, 0x0a, 0xaf, 0x59, 0x78, 0xec, 0x35, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a,
        0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
        0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0xd1, 0x49, 0x20, 0x56, 0x00, 0x83, 0x79, 0x4c, 0xe3,
        0xb2, 0xd3, 0x1f, 0x44, 0xad, 0xe2, 0x5b, 0x56, 0x9e, 0xfb, 0x2c, 0x61, 0x9b, 0xd4, 0xbe, 0xe6,
        0xe2, 0x37, 0x06, 0xa7, 0xf4, 0x9e, 0x8d, 0xd7, 0x7e, 0x2b, 0xb8, 0x66, 0xf5, 0x6f, 0xb9, 0xf9,
        0x4f, 0xd9, 0x23, 0x77, 0xd2, 0xf6, 0x3b, 0x8c, 0x0c, 0x48, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41,
        0x54, 0x78, 0x9c, 0x63, 0x2e, 0x79, 0x60, 0x50, 0x05, 0x00, 0x00, 0x28, 0x00, 0x26, 0xd1, 0x11,
        0x12, 0xe8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0xc2, 0xa9, 0x17,
        0x5c, 0x31, 0xf7, 0xd0, 0x73, 0x1e, 0x06, 0x24, 0x97, 0xbc, 0x17, 0xb1, 0x8c, 0x6b, 0x5e, 0x71,
        0xf6, 0x93, 0x38, 0x00, 0xea, 0xd8, 0x59, 0x17, 0xad, 0x5f, 0xf6, 0x43, 0x00, 0x00, 0x82, 0x00,
        0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is passed along because the data contains zero bytes.
    const std::string image(reinterpret_cast<const char*>(inflating), sizeof inflating);
    EXPECT_TRUE(thumbnail_of("inflating.png", image).empty());
}

TEST(thumbnail, a_jpeg_whose_scan_names_a_table_it_never_defines_decodes_alike_whatever_memory_held) {
    // The writer defines its four Huffman tables in one segment: DC 0 (12
    // codes), AC 0, DC 1, AC 1. Defined as AC 1 instead, AC 0 is named by the
    // scan and never defined, and the decoder reads that table from its own
    // block of memory. Freed memory of each fill, taken again by the decode,
    // stands in for what other files left behind; a table read from it can
    // send the decoder's lookups anywhere.
    std::string image = jpeg(16, 16, 3, 50);
    // FF C4 is the JPEG marker that opens a segment of Huffman tables.
    const size_t tables = image.find("\xff\xc4");
    ASSERT_NE(tables, std::string::npos);
    // Skips the marker and the segment length, 2 bytes each, then table DC 0: one byte for its
    // class and number, 16 counts and 12 values. That lands 33 bytes after the marker's start, on
    // the class and number byte of the next table.
    const size_t ac0 = tables + 4 + 17 + 12;
    // 0x10 means class AC, number 0. If the writer ever laid its tables out differently, the test
    // would stop here and not patch some other byte.
    ASSERT_EQ(image[ac0], '\x10');
    image[ac0] = '\x11';
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    std::optional<std::vector<uint8_t>> first;
    for (const int fill : {0x00, 0xbe, 0xff}) {
        std::vector<void*> blocks;
        // Eight sizes from 1 KiB to 128 KiB, four blocks of each, so that a decoder's request of
        // some size in this range is likely to meet a filled block.
        for (size_t size = 1 << 10; size <= 1 << 17; size <<= 1) {
            for (int i = 0; i < 4; ++i) blocks.push_back(std::memset(std::malloc(size), fill, size));
        }
        // The blocks are freed only after all of them are taken. Freeing each one inside the loop
        // could hand the same block back again and fill just that one.
        for (void* block : blocks) std::free(block);
        // Calls the decoder directly, without the IO layer in between, so little else can take the
        // freed blocks first.
        const std::vector<uint8_t> thumbnail = make_thumbnail(bytes, image.size(), thumbnail_limits{});
        // The first fill's result is the measure for the others. Whether it is a picture or empty
        // does not matter here, only that it never changes.
        if (!first) first = thumbnail;
        EXPECT_EQ(thumbnail, *first) << "fill " << fill;
    }
}

}  // namespace
}  // namespace qv
