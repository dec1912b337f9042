// Pages of the service's account web site that the screens open in the
// browser. The site's host is a build setting (the CMake cache variable
// ZELVO_ACCOUNT_WEB_HOST).
#pragma once

#include <string>

namespace qv {

// "https://" + host + "/recovery/".
std::string password_recovery_url();

}  // namespace qv
