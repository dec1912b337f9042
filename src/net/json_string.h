// JSON string literals: writing a value as one, and decoding the raw text the
// scanner hands out (a range between the quotes, escapes still in place).
// Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::json {

// Appends `value` to `out` as a JSON string with its quotes: a quotation mark
// and a backslash are escaped with a backslash, the bytes 0x08, 0x0C, 0x0A,
// 0x0D and 0x09 become \b \f \n \r \t, any other byte below 0x20 becomes
// \u00xx (lower-case hex); every other byte, UTF-8 sequences included, is
// copied unchanged.
void write_string(std::string& out, std::string_view value);

// Decodes the raw contents of a string literal. \uXXXX escapes become UTF-8,
// a surrogate pair becoming one four-byte sequence; a surrogate without its
// partner becomes U+FFFD. Nothing when an escape is malformed (the scanner
// has already refused those, so this only guards direct callers).
std::optional<std::string> decode_string(std::string_view raw);

}  // namespace qv::json
