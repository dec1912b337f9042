// String values of the account service's JSON: escaping a request value and
// decoding a reply value. Pure functions, safe on any thread.
#pragma once

#include <string>

namespace qv {

// The value as it stands between the quotes of a request body's string: the
// JSON escapes for the quote, the backslash and \b \t \n \f \r, \u00xx for
// other bytes below 0x20, and \& and \' for the ampersand and the apostrophe,
// which the service expects in that form. Every other byte is copied.
std::string json_escape(const std::string& value);

// The text between the quotes of a reply's string, decoded: \uXXXX becomes
// UTF-8, a surrogate pair one four-byte sequence, a lone surrogate U+FFFD. A
// value with a malformed escape (the scanner lets none through) is returned
// as it is.
std::string json_unescape(const std::string& value);

}  // namespace qv
