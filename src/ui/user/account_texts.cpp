#include "ui/user/account_texts.h"

namespace qv {

const char not_connected_text[] = "Not connected to Zelvo";
const char profile_read_failed_text[] = "Error fetching your Zelvo profile";

}  // namespace qv
