#include "model/utf8_letters.h"

#include <algorithm>

namespace qv {

namespace {

constexpr char32_t no_point = 0xFFFFFFFF;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the code point at `at` and moves past it; no_point where the bytes
// are not UTF-8 (RFC 3629: shortest form only, no surrogates, up to U+10FFFF).
char32_t next_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    char32_t point, least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return no_point;  // a continuation byte without its lead, or 0xF8 and above
    }
    if (text.size() - at < length) return no_point;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!continuation(byte)) return no_point;
        point = (point << 6) | (byte & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return no_point;
    at += length;
    return point;
}

}  // namespace

bool letter_or_digit(char32_t point) {
    const code_point_range* end = letter_ranges + letter_range_count;
    const code_point_range* above =
        std::upper_bound(letter_ranges, end, point, [](char32_t p, const code_point_range& r) { return p < r.first; });
    return above != letter_ranges && point <= (above - 1)->last;
}

letters_found find_letter_or_digit(std::string_view utf8) {
    letters_found found = letters_found::none;
    // Read to the end: a name with a letter is still refused when it is not UTF-8.
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t point = next_point(utf8, at);
        if (point == no_point) return letters_found::malformed;
        if (found == letters_found::none && letter_or_digit(point)) found = letters_found::some;
    }
    return found;
}

}  // namespace qv
