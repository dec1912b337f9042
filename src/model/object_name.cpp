#include "model/object_name.h"

namespace qv {

bool acceptable_object_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || names_a_path(name)) return false;
    // A line break would split the name in the store's plain listing.
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool names_a_path(std::string_view name) { return name.find('/') != std::string_view::npos; }

bool blank_name(std::string_view name) {
    return name.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace qv
