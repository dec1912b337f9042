// The one percent-encoding rule of every object-store URL: ASCII letters and
// digits and "-", ".", "_", "~" are kept; every other byte, "/" included, is
// written as "%" and two upper-case hex digits; a value that is exactly "."
// or ".." has its points written "%2E", so that it cannot act as a path step.
// Applied to one name or one query value at a time; object paths join such
// names with a plain "/".
#pragma once

#include <string>
#include <string_view>

namespace qv::openstack {

std::string percent_encode(std::string_view value);

}  // namespace qv::openstack
