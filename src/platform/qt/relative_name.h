// Checks of relative names that come from the server before they are joined to
// a local folder the user chose: a hostile object name must not reach outside it.
#pragma once

#include <optional>
#include <string>

namespace qv {

// True for a name of one or more "/"-separated segments, none of them empty,
// "." or "..", with no NUL byte, not starting with "/". A backslash is an
// ordinary byte of a Linux file name.
bool is_safe_relative_name(const std::string& name);

// root + "/" + name when the name is safe and the joined path, cleaned, stays
// below the cleaned root; nothing otherwise.
std::optional<std::string> join_below(const std::string& root, const std::string& name);

}  // namespace qv
