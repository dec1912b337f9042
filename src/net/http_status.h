// The outcome of an account-service call, mapped from the HTTP status, and the
// rules by which the clients and the model read a raw HTTP status.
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

// Any 2xx: the store or the service did what was asked.
inline bool succeeded(int status) { return status >= 200 && status <= 299; }

// A delete is confirmed by any 2xx and by 404: the object is gone either way.
inline bool delete_confirmed(int status) { return succeeded(status) || status == 404; }

}  // namespace qv
