// Texts the account screens share.
#pragma once

namespace qv {

extern const char not_connected_text[];     // "Not connected to Zelvo"
extern const char profile_read_failed_text[];  // "Error fetching your Zelvo profile"

}  // namespace qv
