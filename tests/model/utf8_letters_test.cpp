// Letters and digits of any script in UTF-8 names, and bytes that are not
// UTF-8 at all.
#include <gtest/gtest.h>

#include <string>

#include "model/utf8_letters.h"

namespace qv::test {
namespace {

const char* found_name(letters_found found) {
    switch (found) {
        case letters_found::none: return "none";
        case letters_found::some: return "some";
        case letters_found::malformed: return "malformed";
    }
    return "?";
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(utf8_letters, finds_a_letter_or_digit_of_any_script) {
    const struct {
        std::string text;
        letters_found found;
    } cases[] = {
        {"", letters_found::none},
        {" .-!? _~", letters_found::none},
        {"a", letters_found::some},
        {"-9-", letters_found::some},
        {"\xc3\xa9\xc3\xa9", letters_found::some},               // éé
        {"\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe", letters_found::some},  // Фото
        {"\xe5\x86\x99\xe7\x9c\x9f", letters_found::some},          // 写真
        {repeated("\xe5\x86\x99", 95), letters_found::some},
        {"\xd9\xa3", letters_found::some},                  // Arabic-Indic digit three
        {"\xf0\x9d\x90\x80", letters_found::some},          // mathematical bold A, beyond the BMP
        {"\xe2\x80\x94\xe2\x80\xa6", letters_found::none},  // em dash, ellipsis
        {"\xe2\x98\x85\xe2\x98\x86 \xc2\xa9", letters_found::none},  // stars, copyright sign
        {"\xe3\x80\x80\xe3\x80\x82", letters_found::none},  // ideographic space and full stop
        {"\xf0\x9f\x98\x80", letters_found::none},          // an emoji
        {"\xcc\x81", letters_found::none},                  // a combining accent alone
        {"\xee\x80\x80", letters_found::none},              // private use
    };
    for (const auto& c : cases) EXPECT_STREQ(found_name(find_letter_or_digit(c.text)), found_name(c.found)) << c.text;
}

TEST(utf8_letters, bytes_that_are_not_utf8_are_malformed_wherever_they_stand) {
    const std::string cases[] = {
        "\x80",              // a continuation byte without its lead
        "a\xbf",
        "\xc3",              // cut short
        "\xe5\x86",
        "\xf0\x9d\x90",
        "\xc3(",             // the continuation is missing
        "\xe5\x86(",
        "\xc0\xaf",          // overlong forms
        "\xc1\xbf",
        "\xe0\x80\xaf",
        "\xf0\x80\x80\xaf",
        "\xed\xa0\x80",      // a surrogate
        "\xed\xbf\xbf",
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "\xf5\x80\x80\x80",
        "\xf8\x88\x80\x80\x80",
        "\xfe",
        "\xff",
        "\xd0\xa4\xd0\xbe\xff",  // a letter first does not make it text
        std::string("a\0\xff", 3),
    };
    for (const auto& text : cases)
        EXPECT_STREQ(found_name(find_letter_or_digit(text)), "malformed") << testing::PrintToString(text);
}

TEST(utf8_letters, the_range_table_is_sorted_and_holds_the_edges_of_its_ranges) {
    ASSERT_GT(letter_range_count, 0u);
    for (std::size_t i = 0; i < letter_range_count; ++i) {
        const code_point_range& r = letter_ranges[i];
        EXPECT_LE(r.first, r.last) << i;
        if (i > 0) {
            EXPECT_GT(r.first, letter_ranges[i - 1].last + 1) << i;
        }
        EXPECT_TRUE(letter_or_digit(r.first));
        EXPECT_TRUE(letter_or_digit(r.last));
        EXPECT_FALSE(letter_or_digit(r.first - 1)) << std::hex << r.first;
        EXPECT_FALSE(letter_or_digit(r.last + 1)) << std::hex << r.last;
    }
    EXPECT_FALSE(letter_or_digit(0));
    EXPECT_FALSE(letter_or_digit(0x110000));
    EXPECT_FALSE(letter_or_digit(0xFFFFFFFF));
}

}  // namespace
}  // namespace qv::test
