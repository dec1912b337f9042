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
//   account_base + "/zelvo/plans" (GET): the `plans` as a JSON array, 404
//                                   while there are none;
//   account_base + "/users/payments/apple" (POST): a receipt, recorded in
//                                   `receipts`; 200 for a known e-mail, 404
//                                   otherwise;
// and, for a signed-in user (the path ends in the user's e-mail and the
// "token" header is the one the sign-in gave; 401 otherwise):
//   "/users/profile/" + e-mail      GET: the user's `accounts` profile; POST:
//                                   its name, address, phone and company
//                                   replaced, 200;
//   "/users/billing/" + e-mail      GET: the user's billing record;
//   "/users/password/change/" + e-mail (POST): 400 when the current password
//                                   is wrong or the repetition differs,
//                                   otherwise the password replaced, 200;
//   "/users/forum/username/change/" + e-mail (POST): 400 for a taken name,
//                                   otherwise the name taken and set, 200;
//   storage_url + "/" + container   (with the container owner's current token
//                                   in "X-Auth-Token"; 401 otherwise)
//                                   JSON listings (prefix, path, marker,
//                                   end_marker, limit, delimiter; at most
//                                   page_limit entries per reply) and plain ones;
//   object URLs                     PUT (request body or uploaded file, or a
//                                   server-side copy given by X-Copy-From,
//                                   answered with the copy's etag), GET
//                                   (download of the stored bytes), HEAD (the
//                                   headers of that GET, Content-Length
//                                   included), DELETE.
// A large object (put_large) answers GET and HEAD as the real store does for
// one it assembles from segments: "X-Static-Large-Object: True" or
// "X-Object-Manifest", and a quoted etag that is no MD5 of the content; a
// static one is listed with its size and the MD5 of its manifest, a dynamic
// one with 0 bytes and the MD5 of nothing.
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

#include "net/account_records.h"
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

    // A large object whose content is `bytes`: static ones are listed with
    // `manifest_md5`, dynamic ones with 0 bytes and the MD5 of nothing.
    void put_large(const std::string& container, const std::string& name, const std::string& bytes, bool dynamic,
                   const std::string& manifest_md5 = "0123456789abcdef0123456789abcdef");

    enum class large_kind { none, static_manifest, dynamic_manifest };
    struct object {
        std::string bytes;
        std::string md5;  // 32 lower-case hex digits, as listed
        large_kind large = large_kind::none;
        // The listing's "bytes" member as written, when not empty (a size
        // the store lists otherwise than the object holds: "0", "-14",
        // "\"14\"", ...); otherwise the bytes' size, 0 for a dynamic one.
        std::string listed_bytes;
        std::string modified = "2019-11-04T09:05:07.012345";  // the listing's "last_modified"
    };
    // container -> name -> object
    std::map<std::string, std::map<std::string, object>> containers;

    size_t page_limit = 10000;
    // What a server-side copy of a large object makes: the same large object
    // (kept), a plain object of its content (as Swift assembles it), or a
    // new manifest listed with 0 bytes and the MD5 of nothing (as radosgw).
    enum class large_copy { kept, plain, new_manifest };
    large_copy large_copies = large_copy::kept;
    // Copies onto these names (decoded) get no answer, as a reply cut or
    // timed out gives none (status 0): true when the store made the copy all
    // the same, false when it made none.
    std::map<std::string, bool> unanswered_copies;
    // The real store ends every name of a plain listing with a line feed;
    // other implementations leave it out after the last one.
    bool plain_listing_ends_with_line_feed = true;
    // Every token handed out so far is refused from now on; the next token
    // request of each user gets a new one.
    void expire_tokens() { ++token_serial_; }
    // A token's life, counted in requests: with a count, the tokens expire
    // (as expire_tokens) each time the store has taken that many requests
    // since the last expiry; 0 (the default): they never do by themselves.
    size_t token_life_requests = 0;
    size_t token_expiries = 0;  // expiries of token_life_requests so far
    // The token the store takes for the user's container now.
    std::string token_of(const std::string& user) const;
    size_t token_requests = 0;  // object-store token requests answered
    std::vector<std::string> head_requests;  // object names asked for by HEAD, in order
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

    // What the account service holds per user (by e-mail); add_user makes an
    // empty record whose e-mail is set.
    struct account {
        account_user_profile profile;
        account_billing billing;
    };
    std::map<std::string, account> accounts;
    std::vector<account_plan> plans;
    struct receipt {
        std::string email;
        std::string plan;
        std::string data;
    };
    std::vector<receipt> receipts;
    // The kinds of the account replies, for `failures`, `replies` and
    // `modes`: "plans", "receipt", "profile", "update_profile", "billing",
    // "password", "forumname".

    const std::string& password_of(const std::string& user) const { return passwords_.at(user); }

    http_reply answer(const http_call& call);

    const std::string auth_url;
    const std::string account_base;
    const std::string storage_url;

private:
    http_reply finish(const std::string& kind, http_reply reply) const;
    http_reply list(const std::string& container, const std::map<std::string, std::string>& query) const;
    http_reply register_user(const http_call& call);
    http_reply forum_availability(const std::string& encoded_name) const;
    // The signed-in user a session request names, or null when its path or
    // token does not match one.
    account* session_user(const http_call& call, const std::string& path, std::string* email);
    http_reply session_request(const http_call& call, bool* handled);
    http_reply plan_list() const;
    http_reply validate_receipt(const http_call& call);

    std::map<std::string, std::string> passwords_;
    int token_serial_ = 0;
    size_t taken_since_expiry_ = 0;
};

// Percent-decoding of a URL part ("%2F" becomes "/"); other bytes are kept.
std::string percent_decode(const std::string& text);

}  // namespace qv::test
