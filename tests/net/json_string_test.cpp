// Writing JSON string literals and decoding the raw ranges the scanner hands out.
#include <gtest/gtest.h>

#include "net/json_string.h"

namespace qv {
namespace {

TEST(json_string, writes_escapes_for_quotes_backslashes_and_control_bytes) {
    // Starts out non-empty to show that the literal is appended and what was there stays.
    std::string out = "x";
    json::write_string(out, std::string("a\"b\\c\b\f\n\r\t\x01\x1f\x7f\xc3\xa9/", 16));
    EXPECT_EQ(out, "x\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9/\"");
    out.clear();
    // The length is needed, since a NUL literal alone would make an empty string.
    json::write_string(out, std::string("\0", 1));
    EXPECT_EQ(out, "\"\\u0000\"");
}

// A surrogate pair joins into one code point: d83d and de00 give U+1F600, four bytes in UTF-8. A
// surrogate without its partner becomes U+FFFD, and decoding goes on.
TEST(json_string, decodes_escapes_to_utf8) {
    const struct {
        std::string raw;
        std::string decoded;
    } cases[] = {
        {"plain", "plain"},
        {R"(https:\/\/store.example\/v1)", "https://store.example/v1"},
        {R"(\"\\\b\f\n\r\t)", "\"\\\b\f\n\r\t"},
        {R"(\u0041\u00e9\u20AC)", "A\xc3\xa9\xe2\x82\xac"},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {R"(\ud83dx)", "\xef\xbf\xbdx"},        // high surrogate alone
        {R"(\ude00)", "\xef\xbf\xbd"},          // low surrogate alone
        {R"(\ud83d\u0041)", "\xef\xbf\xbd" "A"},  // high surrogate, no low one
        {R"(\u0000)", std::string("\0", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(json::decode_string(c.raw), c.decoded) << c.raw;
}

TEST(json_string, refuses_malformed_escapes) {
    // A broken escape refuses the whole string, unlike a lone surrogate. In the last case the high
    // surrogate is well formed, but the cut escape after it still counts as malformed.
    for (const char* raw : {"\\", "a\\x", "\\u12", "\\u12g4", "\\ud83d\\u12"})
        EXPECT_EQ(json::decode_string(raw), std::nullopt) << raw;
}

}  // namespace
}  // namespace qv
