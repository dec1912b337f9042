/*
 * Turns the two 64-bit halves of a content hash into hex text and back, with one helper for each
 * direction.
 */
#include "platform/records.h"

#include <optional>

namespace qv {

std::string to_hex(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the last digit backwards, as each step takes the lowest nibble: 0x2f ends in
    // "2f" after fourteen zeros.
    for (int i = 15; i >= 0; --i) {
        text[static_cast<size_t>(i)] = digits[value & 0xf];
        value >>= 4;
    }
    return text;
}

std::string md5_hex(const content_hash& hash) { return to_hex(hash.second) + to_hex(hash.first); }

namespace {

std::optional<uint64_t> hex_value(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        int nibble;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        else return std::nullopt;
        // Both callers pass 16 digits, so no bits are shifted out; "1f" gives 1, then 16 + 15 =
        // 31.
        value = (value << 4) | static_cast<uint64_t>(nibble);
    }
    return value;
}

}  // namespace

content_hash hash_from_md5_hex(std::string_view text) {
    if (text.size() != 32) return {0, 0};
    auto high = hex_value(text.substr(0, 16));
    auto low = hex_value(text.substr(16, 16));
    if (!high || !low) return {0, 0};
    return {*low, *high};
}

}  // namespace qv
