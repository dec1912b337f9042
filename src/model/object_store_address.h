// Where the object store hands out tokens: the whole address, scheme
// included. The build's default (the CMake cache variable
// ZELVO_OBJECT_STORE_AUTH_URL) is replaced at run time by the environment
// variable of the same name when that is set and not empty.
#pragma once

#include <string>

namespace qv {

std::string object_store_auth_url();

}  // namespace qv
