// The outcome of an account-service call, mapped from the HTTP status.
#pragma once

namespace qv {

enum class http_status : int {
    ok = 0,
    fail = 1,
    not_found = 2,
    authz = 3,
    authn = 4,
    bad_request = 5,
    internal_server = 6,
    no_session = 7,  // given by the model when it holds no account session
};

// 2xx ok; 5xx internal_server; 400 bad_request, 401 authn, 403 authz,
// 404 not_found; everything else (no reply at all included) fail.
http_status http_status_of(int status);

// The text written into log messages: "fail", "not found", "authz", "authn",
// "bad request", "internal server", "zelvo session"; "unknown" for any other
// value (ok included).
const char* http_status_text(http_status status);

}  // namespace qv
