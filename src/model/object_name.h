// Which names the model accepts for a file or folder it creates or renames:
// one segment of an object path, never a path of its own.
#pragma once

#include <string_view>

namespace qv {

// False for the empty name, a name holding "/", a NUL byte, a carriage return
// or a line feed, and the names "." and "..", which a path would take for
// steps rather than names.
bool acceptable_object_name(std::string_view name);

// True for a name holding "/", which the store would read as folders.
bool names_a_path(std::string_view name);

// True for a name of white space only (spaces, tabs, line breaks, vertical
// tabs, form feeds), the empty name included: its row would show blank.
bool blank_name(std::string_view name);

}  // namespace qv
