#include "net/json_string.h"

#include <cstdint>

namespace qv::json {
namespace {

const char hex_digits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at raw[pos], or -1.
long read_unit(std::string_view raw, size_t pos) {
    // Too few characters left counts as malformed, so callers may pass a position at or past the
    // end.
    if (pos + 4 > raw.size()) return -1;
    long unit = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        const int digit = hex_value(raw[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; decode_string replaces lone ones
// first. 0x20AC takes three bytes: E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void write_string(std::string& out, std::string_view value) {
    out += '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::optional<std::string> decode_string(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            const long unit = read_unit(raw, i + 1);
            if (unit < 0) return std::nullopt;
            // Leaves i on the last hex digit; the loop's own increment then moves past it.
            i += 4;
            uint32_t cp = static_cast<uint32_t>(unit);
            if (is_high_surrogate(unit)) {
                // read_unit gives -1 for missing or bad digits, which is no low surrogate. The
                // high one then becomes U+FFFD alone, and whatever follows is decoded by the next
                // round.
                const bool paired = i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u' &&
                                    is_low_surrogate(read_unit(raw, i + 3));
                if (paired) {
                    const long low = read_unit(raw, i + 3);
                    // Each unit carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
                    // Steps over the second escape, a backslash, the u and four digits, so that it
                    // is not decoded again as a lone surrogate.
                    i += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (is_low_surrogate(unit)) {
                cp = 0xFFFD;
            }
            append_utf8(out, cp);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace qv::json
