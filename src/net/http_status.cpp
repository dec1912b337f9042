/*
 * Maps raw HTTP statuses to outcomes and outcomes to log texts, both through tables indexed by
 * position.
 */
#include "net/http_status.h"

namespace qv {

http_status http_status_of(int status) {
    // Indexed by status - 400, so 402 needs its own fail entry to keep 403 and 404 in place.
    static const http_status client_errors[] = {http_status::bad_request, http_status::authn, http_status::fail,
                                                http_status::authz, http_status::not_found};
    if (succeeded(status)) return http_status::ok;
    if (status >= 500 && status <= 599) return http_status::internal_server;
    if (status >= 400 && status <= 404) return client_errors[status - 400];
    return http_status::fail;
}

const char* http_status_text(http_status status) {
    static const char* const texts[] = {"fail", "not found", "authz", "authn", "bad request", "internal server",
                                        "zelvo session"};
    const int value = static_cast<int>(status);
    // The texts start at fail, which is 1, and must follow the enum's order.
    return value >= 1 && value <= 7 ? texts[value - 1] : "unknown";
}

}  // namespace qv
