// Secret values taken out of HTTP exchanges before they reach the platform
// log. The request sent and the reply delivered are never changed; only the
// logged copy is.
//
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/records.h"

namespace qv {

// What a secret value is logged as.
extern const char redacted_text[];  // "[redacted]"

// One "name: value\n" line per header, in order, with the value of every
// "X-Auth-Token" or "token" header (any case) replaced.
std::string redacted_headers_text(const std::vector<Header>& headers);

// The body with every secret value replaced: the value of every member named
// "password", "current_password", "new_password", "repeat_password" or
// "token", and of "id" directly inside the object value of a "token" member.
// A secret string keeps its quotes around redacted_text; a secret number,
// true or false becomes the string "[redacted]"; in a secret object or array
// every such scalar is replaced; null stays. A backslash and the byte after
// it always count as one unit, so escapes the JSON standard does not know
// (\' and \&) cannot end a value early. A body that cannot be read that way
// is returned unchanged only when it mentions none of those names and holds
// no escape; otherwise it is replaced by redacted_text as a whole.
std::string redacted_body(const std::string& body);

// The first limit bytes of redacted_body(body), without building the rest:
// the whole body is still read, so a cut never shows what the whole
// redaction would hide.
std::string redacted_body(const std::string& body, size_t limit);

}  // namespace qv
