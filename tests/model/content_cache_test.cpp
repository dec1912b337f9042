// Content-cache names and the path checks of save-to-disk.
#include <gtest/gtest.h>

#include "model/content_cache.h"
#include "model/save_destination.h"

namespace qv {
namespace {

TEST(content_cache_names, hash_digits_then_point_then_upper_cased_extension) {
    const content_hash hash{1, 2};
    const std::string digits = "00000000000000020000000000000001";
    const struct {
        std::string name;
        std::string ends;
    } cases[] = {
        {"a.jpg", ".JPG"},
        {"photo.jpeg", ".JPEG"},
        {"archive.tar.gz", ".GZ"},
        {"README", "."},
        {"file.", "."},
        {".profile", ".PROFILE"},
        {"x." + std::string(64, 'e'), "." + std::string(64, 'E')},
        // Extensions that would leave the cache folder or cut the name short.
        {"x." + std::string(65, 'e'), "."},
        {"a.b/../../../evil", "."},
        {"a.b\\..\\evil", "."},
        {std::string("a.j\0pg", 6), "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content_cache_name(hash, c.name), digits + c.ends);
    }
    EXPECT_EQ(content_cache_path("/data/cache/content", {0xfedcba9876543210ull, 0x0123456789abcdefull}, "b.Png"),
              "/data/cache/content/0123456789abcdeffedcba9876543210.PNG");
}

TEST(save_destination, accepts_only_plain_names_below_the_destination) {
    const struct {
        std::string relative;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {"docs/2019/a b.txt", true},
        {"docs/..hidden/.a", true},
        {"\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", true},
        {"", false},
        {"..", false},
        {"docs/../../x", false},
        {"./x", false},
        {"docs/./x", false},
        {"/etc/passwd", false},
        {"docs//x", false},
        {"docs/", false},
        {"docs\\..\\x", true},
        {"a\nb", true},
        {"a\x7f\tc", true},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable_path(c.relative));
        EXPECT_EQ(safe_relative_path(c.relative), c.safe);
        if (c.safe) {
            EXPECT_TRUE(joined_path_below("/home/u/out", c.relative));
        }
    }
    EXPECT_FALSE(joined_path_below("/home/u/out", "../x"));
    EXPECT_FALSE(joined_path_below("/home/u/out", "a/../../x"));
    EXPECT_FALSE(joined_path_below("/home/u/out", "."));
    EXPECT_FALSE(joined_path_below("", "a"));
    EXPECT_TRUE(joined_path_below("/home/u/out/", "a"));
    EXPECT_EQ(printable_path(std::string("a\n\\b\0", 5)), "a\\x0a\\x5cb\\x00");
}

}  // namespace
}  // namespace qv
