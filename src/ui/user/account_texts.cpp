/*
 * Defines the wording that the account forms share and chooses between the missing-session text
 * and the caller's own.
 */
#include "ui/user/account_texts.h"

namespace qv {

const char not_connected_text[] = "Not connected to Zelvo";
const char profile_read_failed_text[] = "Error fetching your Zelvo profile";

const char* account_error_text(http_status status, const char* failed_text) {
    return status == http_status::no_session ? not_connected_text : failed_text;
}

}  // namespace qv
