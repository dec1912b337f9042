/*
 * Escapes request values byte by byte and decodes reply values through json::decode_string.
 */
#include "net/json_escape.h"

#include "net/json_string.h"

namespace qv {

std::string json_escape(const std::string& value) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    // Unsigned, because a UTF-8 byte in a signed char would be negative and pass for a control
    // byte below.
    for (unsigned char c : value) {
        char escape = 0;
        switch (c) {
        case 0x08: escape = 'b'; break;
        case 0x09: escape = 't'; break;
        case 0x0A: escape = 'n'; break;
        case 0x0C: escape = 'f'; break;
        case 0x0D: escape = 'r'; break;
        case '"': case '&': case '\'': case '\\': escape = static_cast<char>(c); break;
        default: break;
        }
        if (escape) {
            out += '\\';
            out += escape;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string json_unescape(const std::string& value) {
    // Without a backslash there is nothing to decode, so the value is returned as it is.
    if (value.find('\\') == std::string::npos) return value;
    return json::decode_string(value).value_or(value);
}

}  // namespace qv
