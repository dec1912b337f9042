// Texts the account and plan screens share.
#pragma once

#include "net/http_status.h"

namespace qv {

extern const char not_connected_text[];     // "Not connected to Zelvo"
extern const char profile_read_failed_text[];  // "Error fetching your Zelvo profile"

// The error a failed account-service call shows: without an account session
// the model never asked the service, so the screen says it is not connected
// (not_connected_text) instead of the call's own failed_text.
const char* account_error_text(http_status status, const char* failed_text);

}  // namespace qv
