// A tiny object store and account service behind fake_os_io's HTTP handler,
// for tests that want a server to talk to rather than scripted replies.
//
// It answers, by URL:
//   auth_url (POST)                 the token request: a token and the "swift"
//                                   storage URL for a known user and password,
//                                   401 otherwise;
//   account_base + "/users/tokens"  the account sign-in: {"token": ...} for a
//                                   known user, 401 otherwise;
//   account_base + "/users/register" (POST) a registration: recorded in
//                                   `registrations`; a known e-mail or a taken
//                                   forum name gets 404, otherwise the user is
//                                   added, the forum name taken, and 200;
//   account_base + "/users/forum/availability/" + name (GET): 200 with
//                                   {"message": name + " is available"} for a
//                                   free forum name, 404 for a taken one;
//   storage_url + "/" + container   JSON listings (prefix, path, marker,
//                                   end_marker, limit, delimiter; at most
//                                   page_limit entries per reply) and plain ones;
//   object URLs                     PUT (request body or uploaded file, or a
//                                   server-side copy given by X-Copy-From), GET
//                                   (download of the stored bytes), DELETE.
// Anything else gets 404. Object names are kept decoded and listed in byte
// order, as the real store does. Not thread-safe: the fake's handler runs on
// the thread that starts the request (the model thread of a test).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fake_os_io.h"

namespace qv::test {

class fake_object_store {
public:
    fake_object_store(std::string auth_url, std::string account_base, std::string storage_url);

    // Installs the store as the handler of `os_io`.
    void serve(fake_os_io& os_io);

    void add_user(const std::string& user, const std::string& password);
    // Adds or replaces an object in the user's container; its hash is the
    // MD5 given (32 hex digits) or, when empty, that of the bytes.
    void put(const std::string& container, const std::string& name, const std::string& bytes,
             const std::string& md5 = "");

    struct object {
        std::string bytes;
        std::string md5;  // 32 lower-case hex digits
    };
    // container -> name -> object
    std::map<std::string, std::map<std::string, object>> containers;

    size_t page_limit = 10000;
    // Replies of the kind named ("auth", "account", "list", "object") take this mode.
    std::map<std::string, http_reply::mode_t> modes;
    // Requests of the kind named answer with this status instead.
    std::map<std::string, int> failures;
    // Requests of the kind named ("signup", "forum", or any above) answer
    // with this whole reply instead; it takes precedence over `failures`.
    std::map<std::string, http_reply> replies;

    struct registration {
        std::string email;
        std::string name;
        std::string forum_username;
        std::string password;
    };
    std::vector<registration> registrations;
    std::set<std::string> forum_names;  // taken forum names

    http_reply answer(const http_call& call);

    const std::string auth_url;
    const std::string account_base;
    const std::string storage_url;

private:
    http_reply finish(const std::string& kind, http_reply reply) const;
    http_reply list(const std::string& container, const std::map<std::string, std::string>& query) const;
    http_reply register_user(const http_call& call);
    http_reply forum_availability(const std::string& encoded_name) const;

    std::map<std::string, std::string> passwords_;
};

// Percent-decoding of a URL part ("%2F" becomes "/"); other bytes are kept.
std::string percent_decode(const std::string& text);

}  // namespace qv::test
