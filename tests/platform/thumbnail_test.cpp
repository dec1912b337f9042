// Thumbnails: fitted into 24 x 24 with the image's own channels, and no
// thumbnail for what cannot or must not be decoded.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <optional>

#include "platform/device_platform.h"
#include "platform/thumbnail.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A gradient, so the resize has something to average.
std::vector<unsigned char> pixels(int width, int height, int channels) {
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
    return out;
}

std::string png(int width, int height, int channels) {
    std::string out;
    auto data = pixels(width, height, channels);
    stbi_write_png_to_func(append, &out, width, height, channels, data.data(), width * channels);
    return out;
}

std::string jpeg(int width, int height, int channels) {
    std::string out;
    auto data = pixels(width, height, channels);
    stbi_write_jpg_to_func(append, &out, width, height, channels, data.data(), 90);
    return out;
}

struct decoded_size {
    int width, height, channels;
};

std::optional<decoded_size> png_size(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8 || std::string(bytes.begin() + 1, bytes.begin() + 4) != "PNG") return std::nullopt;
    decoded_size s{};
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &s.width, &s.height, &s.channels))
        return std::nullopt;
    return s;
}

struct thumbnail_test : ::testing::Test {
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};

    // Writes the file, asks for its thumbnail and pumps until it is answered.
    std::vector<uint8_t> thumbnail_of(const std::string& name, const std::string& content,
                                      thumbnail_limits limits = {}) {
        test::write_file(dir.file(name), content);
        int calls = 0;
        std::vector<uint8_t> result{'x'};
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
    const fit_case cases[] = {
        {100, 50, 24, 12}, {50, 100, 12, 24}, {30, 7, 24, 6}, {7, 30, 6, 24},
        {10, 10, 24, 24},  {2, 1, 24, 12},    {48, 1, 24, 1}, {16, 24, 16, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto size = png_size(thumbnail_of("image.png", png(c.width, c.height, 3)));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.thumb_width);
        EXPECT_EQ(size->height, c.thumb_height);
        EXPECT_EQ(size->channels, 3);
    }
}

TEST_F(thumbnail_test, keeps_the_images_own_channel_count) {
    auto rgba = png_size(thumbnail_of("a.png", png(40, 40, 4)));
    auto grey_alpha = png_size(thumbnail_of("b.png", png(40, 40, 2)));
    auto grey = png_size(thumbnail_of("c.png", png(40, 30, 1)));
    auto colour = png_size(thumbnail_of("d.jpg", jpeg(30, 40, 3)));
    ASSERT_TRUE(rgba && grey_alpha && grey && colour);
    EXPECT_EQ(rgba->channels, 4);
    EXPECT_EQ(grey_alpha->channels, 2);
    EXPECT_EQ(grey->channels, 1);
    EXPECT_EQ(grey->height, 18);
    EXPECT_EQ(colour->channels, 3);
    EXPECT_EQ(colour->width, 18);
}

TEST_F(thumbnail_test, gives_no_thumbnail_for_what_cannot_be_decoded) {
    EXPECT_TRUE(thumbnail_of("empty.jpg", "").empty());
    EXPECT_TRUE(thumbnail_of(".jpg", "plain text, not an image\n").empty());
    EXPECT_TRUE(thumbnail_of("photo.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16) + std::string(64, 'h'))
                    .empty());
    EXPECT_TRUE(thumbnail_of("thin.png", png(1, 100, 3)).empty()) << "the short side rounds to 0";
    EXPECT_TRUE(thumbnail_of("cut.png", png(40, 40, 3).substr(0, 60)).empty());

    int calls = 0;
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
    small.max_file_bytes = static_cast<long long>(image.size()) - 1;
    EXPECT_TRUE(thumbnail_of("big.png", image, small).empty());
    small.max_file_bytes = static_cast<long long>(image.size());
    EXPECT_FALSE(thumbnail_of("big.png", image, small).empty());
}

TEST_F(thumbnail_test, refuses_images_above_the_pixel_cap_before_decoding) {
    thumbnail_limits small;
    small.max_pixels = 40 * 40 - 1;
    EXPECT_TRUE(thumbnail_of("many.png", png(40, 40, 3), small).empty());
    small.max_pixels = 40 * 40;
    EXPECT_FALSE(thumbnail_of("many.png", png(40, 40, 3), small).empty());

    // A few hundred bytes whose header claims 30000 x 30000 pixels: refused
    // from the header, with the default caps.
    std::string bomb = png(8, 8, 1);
    const unsigned char side[4] = {0x00, 0x00, 0x75, 0x30};
    bomb.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    bomb.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    EXPECT_TRUE(thumbnail_of("bomb.png", bomb).empty());
}

}  // namespace
}  // namespace qv
