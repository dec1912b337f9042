/*
 * Answers HTTP calls as an account service and an object store would, from maps held in memory.
 * serve() hooks answer() into the fake IO layer; answer() matches URL and verb against the log-in,
 * account and session routes, then against the storage URL. Apart from unanswered copies and
 * unknown URLs, replies pass through finish(), where a test's planned failures, replies and modes
 * take effect. add_user() sets up a user's password, container and account together, and
 * registration goes through it as well.
 */
#include "support/fake_object_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "net/json_string.h"
#include "support/md5.h"

namespace qv::test {

namespace {

// Gives -1 for anything but a hex digit, which percent_decode tests before it combines two digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The decoded value of the first JSON string member "key" of a flat request body.
std::string json_member(const std::string& body, const std::string& key) {
    // The opening quote is part of the search text, so "password" is not found inside
    // "new_password". There is no room for blanks around the colon, so bodies must be written
    // compactly.
    const std::string needle = "\"" + key + "\":\"";
    const size_t at = body.find(needle);
    if (at == std::string::npos) return "";
    // Looks for the closing quote and steps over a backslash together with the character after it,
    // so an escaped quote does not end the value.
    size_t end = at + needle.size();
    while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
    // The service also takes \& and \' for the ampersand and the apostrophe.
    const std::string raw = body.substr(at + needle.size(), end - at - needle.size());
    std::string standard;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            // Drops the backslash before & and ' because the standard decoder does not know those
            // escapes. Other pairs are copied whole, so an escaped backslash followed by & stays
            // an escaped backslash and a plain &.
            if (raw[i + 1] != '&' && raw[i + 1] != '\'') standard += raw[i];
            standard += raw[++i];
        } else {
            standard += raw[i];
        }
    }
    auto decoded = json::decode_string(standard);
    // A value that cannot be decoded looks the same to the callers as a missing one.
    return decoded ? *decoded : "";
}

// Splits at & first and decodes afterwards, so an encoded & or = stays part of its name or value.
// "a=1&&b" gives a as "1" and b as "", and the empty item between them is skipped. A repeated name
// keeps its last value.
std::map<std::string, std::string> parse_query(const std::string& query) {
    std::map<std::string, std::string> items;
    size_t begin = 0;
    while (begin <= query.size()) {
        size_t end = query.find('&', begin);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(begin, end - begin);
        const size_t eq = item.find('=');
        if (!item.empty()) items[percent_decode(item.substr(0, eq))] = eq == std::string::npos ? "" : percent_decode(item.substr(eq + 1));
        begin = end + 1;
    }
    return items;
}

// Objects are named by the MD5 of their bytes, as in the real store, so that
// a cache file can be checked against the hash its object was listed with.
std::string digest_of(const std::string& bytes) { return md5_hex_of(bytes); }

}  // namespace

// Decodes "%2F" as 2 * 16 + 15 = 47, the slash. A percent sign without two hex digits after it is
// kept as it stands, and a plus sign is not turned into a blank.
std::string percent_decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

fake_object_store::fake_object_store(std::string auth, std::string account, std::string storage)
    : auth_url(std::move(auth)), account_base(std::move(account)), storage_url(std::move(storage)) {}

void fake_object_store::serve(fake_os_io& os_io) {
    // The handler holds a bare pointer to this store, so the store must live as long as os_io may
    // still call it.
    os_io.set_handler([this](const http_call& call) { return answer(call); });
}

std::string fake_object_store::token_of(const std::string& user) const {
    // The token is worked out and not stored: "os-token-ann" while the serial is 0,
    // "os-token-ann-2" when it is 2. A change of the serial therefore voids the storage tokens of
    // all users at once.
    return "os-token-" + user + (token_serial_ == 0 ? "" : "-" + std::to_string(token_serial_));
}

void fake_object_store::add_user(const std::string& user, const std::string& password) {
    passwords_[user] = password;
    // Makes an empty container named after the user if there is none yet. Adding the same user
    // again replaces the password but keeps the stored objects.
    containers[user];
    accounts[user].profile.email = user;
    accounts[user].billing.email = user;
}

void fake_object_store::put(const std::string& container, const std::string& name, const std::string& bytes,
                            const std::string& md5) {
    // Starts from a fresh object, so nothing of an earlier one under this name survives, such as
    // its large kind or listed size.
    object& held = containers[container][name] = object();
    held.bytes = bytes;
    // A test may pass its own md5 to list an object under a hash that does not match its bytes.
    held.md5 = md5.empty() ? digest_of(bytes) : md5;
}

void fake_object_store::put_large(const std::string& container, const std::string& name, const std::string& bytes,
                                  bool dynamic, const std::string& manifest_md5) {
    object& held = containers[container][name] = object();
    held.bytes = bytes;
    // A dynamic manifest gets the hash of no bytes, in line with the size of 0 that list() reports
    // for it; manifest_md5 is then ignored. A static manifest takes the hash it is given.
    held.md5 = dynamic ? digest_of("") : manifest_md5;
    held.large = dynamic ? large_kind::dynamic_manifest : large_kind::static_manifest;
}

// The order counts: a planned reply wins over a planned failure status, and the mode is set last
// on whichever reply is left. This runs after the request has done its work, so a PUT that is made
// to fail here has still stored its object.
http_reply fake_object_store::finish(const std::string& kind, http_reply reply) const {
    auto failure = failures.find(kind);
    if (failure != failures.end()) reply = http_reply::with_status(failure->second);
    auto replaced = replies.find(kind);
    if (replaced != replies.end()) reply = replaced->second;
    auto mode = modes.find(kind);
    if (mode != modes.end()) reply.mode = mode->second;
    return reply;
}

http_reply fake_object_store::answer(const http_call& call) {
    if (call.url == auth_url && call.verb == POST) {
        // Counted before the password is checked, so refused log-ins count too.
        ++token_requests;
        const std::string user = json_member(call.body, "username");
        auto known = passwords_.find(user);
        if (known == passwords_.end() || known->second != json_member(call.body, "password"))
            return finish("auth", http_reply::with_status(401));
        // The client learns the storage address from this catalogue, so later storage calls come
        // back to answer() under storage_url.
        std::string body = "{\"access\":{\"token\":{\"id\":\"" + token_of(user) +
                           "\"},\"serviceCatalog\":[{\"endpoints\":[{\"publicURL\":\"" + storage_url +
                           "\"}],\"name\":\"swift\"}]}}";
        return finish("auth", http_reply::ok(std::move(body)));
    }
    if (call.url == account_base + "/users/tokens" && call.verb == POST) {
        const std::string user = json_member(call.body, "email");
        auto known = passwords_.find(user);
        if (known == passwords_.end() || known->second != json_member(call.body, "password"))
            return finish("account", http_reply::with_status(401));
        return finish("account", http_reply::ok("{\"token\":\"account-token-" + user + "\"}"));
    }
    if (call.url == account_base + "/users/register" && call.verb == POST) return finish("signup", register_user(call));
    // The forum name is the rest of the URL after this prefix, still percent-encoded.
    const std::string availability = account_base + "/users/forum/availability/";
    if (starts_with(call.url, availability) && call.verb == GET)
        return finish("forum", forum_availability(call.url.substr(availability.size())));
    if (call.url == account_base + "/zelvo/plans" && call.verb == GET) return finish("plans", plan_list());
    if (call.url == account_base + "/users/payments/apple" && call.verb == POST)
        return finish("receipt", validate_receipt(call));
    // The flag is needed because the reply alone cannot tell "no session route matched" from an
    // answer.
    bool handled = false;
    http_reply session_reply = session_request(call, &handled);
    if (handled) return session_reply;
    if (!starts_with(call.url, storage_url + "/")) return http_reply::with_status(404);

    std::string rest = call.url.substr(storage_url.size() + 1);
    std::string query;
    // The query is cut off, and the container split from the name, before anything is decoded. An
    // encoded question mark in an object name thus stays in the name.
    if (const size_t q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    const size_t slash = rest.find('/');
    const std::string container = percent_decode(rest.substr(0, slash));
    // Comes before the token check, so an unknown container gives 404 whatever token was sent.
    if (!containers.count(container)) return finish("object", http_reply::with_status(404));
    // The container's name is also the user's name, so a container opens only to its own user's
    // current token.
    if (call.header("X-Auth-Token") != token_of(container))
        return finish(slash == std::string::npos ? "list" : "object", http_reply::with_status(401));
    // A life of 0 means that tokens do not expire by use. With a life of 3, the third accepted
    // request calls expire_tokens() but is still answered itself, because its token was checked
    // above. Requests with a wrong token do not count.
    if (token_life_requests != 0 && ++taken_since_expiry_ >= token_life_requests) {
        // This request is the token's last one.
        taken_since_expiry_ = 0;
        ++token_expiries;
        expire_tokens();
    }
    // A URL without an object name is a listing, whatever its verb.
    if (slash == std::string::npos) return finish("list", list(container, parse_query(query)));

    const std::string name = percent_decode(rest.substr(slash + 1));
    auto& objects = containers[container];
    // Must be tried before the plain PUT below, since only the header tells a copy from an upload.
    if (call.verb == PUT && !call.header("X-Copy-From").empty()) {
        // A server-side copy from "container/name", percent-encoded.
        const std::string from = percent_decode(call.header("X-Copy-From"));
        const size_t cut = from.find('/');
        auto source = cut == std::string::npos ? containers.end() : containers.find(from.substr(0, cut));
        if (source == containers.end() || !source->second.count(from.substr(cut + 1)))
            return finish("object", http_reply::with_status(404));
        // Taken by value, so the changes below do not reach the source object.
        object copy = source->second.at(from.substr(cut + 1));
        // Large objects follow the chosen mode. In plain mode the copy becomes an ordinary object
        // with the hash of its full bytes; in new_manifest mode it stays large; otherwise it keeps
        // the source's fields unchanged.
        if (copy.large != large_kind::none && large_copies == large_copy::plain) {
            copy.large = large_kind::none;
            copy.md5 = digest_of(copy.bytes);
            copy.listed_bytes.clear();
        } else if (copy.large != large_kind::none && large_copies == large_copy::new_manifest) {
            // The listing then shows a hash of nothing and 0 bytes, while a download of the copy
            // still returns the full content.
            copy.md5 = digest_of("");
            copy.listed_bytes = "0";
        }
        // Plays a copy whose answer is lost. The entry's flag says whether the copy took place all
        // the same, and status 0 looks alike to the client in both cases. This reply skips
        // finish().
        const auto unanswered = unanswered_copies.find(name);
        if (unanswered != unanswered_copies.end()) {
            if (unanswered->second) objects[name] = copy;
            return http_reply::with_status(0);
        }
        objects[name] = copy;
        http_reply copied = http_reply::with_status(201, "");
        copied.headers.push_back({"etag", objects[name].md5});
        return finish("object", copied);
    }
    if (call.verb == PUT) {
        // An upload names a local file, which is read now, when the request is answered. Other
        // PUTs carry their bytes in the body.
        std::string bytes = call.kind == http_call::upload ? [&] {
            auto content = read_file(call.file_path);
            return std::string(content.begin(), content.end());
        }() : call.body;
        // Overwrites an object of the same name, and a large one becomes ordinary again.
        put(container, name, bytes);
        http_reply created = http_reply::with_status(201, "");
        created.headers.push_back({"etag", objects[name].md5});
        return finish("object", created);
    }
    auto found = objects.find(name);
    if (found == objects.end()) return finish("object", http_reply::with_status(404));
    if (call.verb == REMOVE) {
        objects.erase(found);
        return finish("object", http_reply::with_status(204));
    }
    const object& held = found->second;
    std::vector<Header> headers;
    // Only here is the etag the hash an object was listed with. For large objects it is a quoted
    // hash of something else, so it cannot be compared with the downloaded bytes.
    if (held.large == large_kind::none) {
        headers.push_back({"etag", held.md5});
    } else {
        // The MD5 of the segments' etags, quoted.
        headers.push_back({"etag", "\"" + digest_of("segments of " + held.bytes) + "\""});
        if (held.large == large_kind::static_manifest)
            headers.push_back({"X-Static-Large-Object", "True"});
        else
            headers.push_back({"X-Object-Manifest", container + "_segments/" + name + "/"});
    }
    // Content-Length gives the real size, also for a dynamic manifest that the listing shows with
    // 0 bytes. Only requests for existing objects reach this point and are recorded. They have
    // their own kind, "head", while a HEAD refused earlier counts as "object".
    if (call.verb == HEAD) {
        head_requests.push_back(name);
        headers.push_back({"Content-Length", std::to_string(held.bytes.size())});
        return finish("head", http_reply::ok("", headers));
    }
    return finish("object", http_reply::ok(held.bytes, headers));
}

http_reply fake_object_store::register_user(const http_call& call) {
    registration entry{json_member(call.body, "email"), json_member(call.body, "name"),
                       json_member(call.body, "forum_username"), json_member(call.body, "password")};
    // Recorded before the check, so tests see refused attempts as well.
    registrations.push_back(entry);
    if (passwords_.count(entry.email) || forum_names.count(entry.forum_username))
        return http_reply::with_status(404, "{\"message\":\"exists\"}");
    // The new user can log in at once and has an empty container. The profile gets the email
    // alone; the name and forum name sent here are not copied into it.
    add_user(entry.email, entry.password);
    forum_names.insert(entry.forum_username);
    return http_reply::ok("{\"message\":\"Registered\"}");
}

http_reply fake_object_store::forum_availability(const std::string& encoded_name) const {
    // The name came out of the URL and must be decoded before it can match the plain names in the
    // set.
    const std::string name = percent_decode(encoded_name);
    if (forum_names.count(name)) return http_reply::with_status(404, "{\"message\":\"taken\"}");
    std::string body = "{\"message\":";
    json::write_string(body, name + " is available");
    return http_reply::ok(body + "}");
}

namespace {

void add_member(std::string& body, const char* name, const std::string& value) {
    // A body longer than its opening brace already has a member, so a comma is due: "{" gets none,
    // while a body that starts with an id does.
    body += body.size() > 1 ? "," : "";
    json::write_string(body, name);
    body += ":";
    json::write_string(body, value);
}

}  // namespace

// The rest of the URL after the route is the user's email, and the token must be the one the
// log-in made for that email. The email is set even when null is returned. The caller must have
// checked that the URL begins with account_base and path, or the cut would be wrong.
fake_object_store::account* fake_object_store::session_user(const http_call& call, const std::string& path,
                                                            std::string* email) {
    *email = percent_decode(call.url.substr((account_base + path).size()));
    auto found = accounts.find(*email);
    if (found == accounts.end() || !passwords_.count(*email) || call.header("token") != "account-token-" + *email)
        return nullptr;
    return &found->second;
}

http_reply fake_object_store::session_request(const http_call& call, bool* handled) {
    struct route {
        const char* path;
        HttpVerb verb;
        const char* kind;
    };
    // The verb is part of the match: the profile address appears twice, once to read and once to
    // change.
    static const route routes[] = {
        {"/users/profile/", GET, "profile"},          {"/users/profile/", POST, "update_profile"},
        {"/users/billing/", GET, "billing"},          {"/users/password/change/", POST, "password"},
        {"/users/forum/username/change/", POST, "forumname"},
    };
    for (const route& r : routes) {
        if (call.verb != r.verb || !starts_with(call.url, account_base + r.path)) continue;
        *handled = true;
        // The kind picks the branch below and is also the key for planned outcomes. When one is
        // planned, the 500 passed on is a mere placeholder that finish() replaces, and returning
        // early keeps the account as it was.
        const std::string kind = r.kind;
        std::string email;
        account* user = session_user(call, r.path, &email);
        if (!user) return finish(kind, http_reply::with_status(401));
        // A refused request changes nothing.
        if (failures.count(kind) || replies.count(kind)) return finish(kind, http_reply::with_status(500));
        if (kind == "profile") {
            const account_user_profile& p = user->profile;
            // The id goes in first, so add_member puts a comma before each field that follows.
            std::string body = "{\"id\":" + std::to_string(p.id);
            add_member(body, "email", p.email);
            add_member(body, "name", p.name);
            add_member(body, "address", p.address);
            add_member(body, "phone", p.phone);
            add_member(body, "company", p.company);
            add_member(body, "forum username", p.forum_username);
            add_member(body, "registration date", p.registration_date);
            return finish(kind, http_reply::ok(body + ",\"confirmed\":" + (p.confirmed ? "true" : "false") + "}"));
        }
        if (kind == "update_profile") {
            // All four fields are overwritten, so one missing from the request becomes empty. The
            // email and forum name stay as they are.
            user->profile.name = json_member(call.body, "name");
            user->profile.address = json_member(call.body, "address");
            user->profile.phone = json_member(call.body, "phone");
            user->profile.company = json_member(call.body, "company");
            return finish(kind, http_reply::ok("{}"));
        }
        if (kind == "billing") {
            const account_billing& b = user->billing;
            std::string body = "{\"id\":" + std::to_string(b.id);
            add_member(body, "plan", b.plan);
            add_member(body, "billing_date", b.billing_date);
            add_member(body, "email", b.email);
            add_member(body, "product_id", b.product_id);
            return finish(kind, http_reply::ok(body + "}"));
        }
        if (kind == "password") {
            const std::string fresh = json_member(call.body, "new_password");
            // The current password must match and the new one must be given twice alike, or
            // nothing changes.
            if (json_member(call.body, "current_password") != passwords_[email] ||
                json_member(call.body, "repeat_password") != fresh)
                return finish(kind, http_reply::with_status(400, "{\"message\":\"refused\"}"));
            // Tokens are built from the email and not from the password, so those handed out
            // before stay valid.
            passwords_[email] = fresh;
            return finish(kind, http_reply::ok("{}"));
        }
        // Reached for the forum name route alone, as the branches above return for the others. The
        // old name stays in the set, so it remains taken.
        const std::string name = json_member(call.body, "username");
        if (forum_names.count(name)) return finish(kind, http_reply::with_status(400, "{\"message\":\"taken\"}"));
        forum_names.insert(name);
        user->profile.forum_username = name;
        return finish(kind, http_reply::ok("{}"));
    }
    // No route matched; handled is untouched and the caller ignores this reply.
    return {};
}

http_reply fake_object_store::plan_list() const {
    // An empty plan list is answered as not found, not as an empty array.
    if (plans.empty()) return http_reply::with_status(404);
    std::string body = "[";
    for (const account_plan& plan : plans) {
        if (body.size() > 1) body += ",";
        std::string object = "{";
        add_member(object, "features", plan.features);
        add_member(object, "price", plan.price);
        add_member(object, "requirements", plan.requirements);
        add_member(object, "size", plan.size);
        add_member(object, "name", plan.name);
        add_member(object, "product_id", plan.product_id);
        body += object + "}";
    }
    return http_reply::ok(body + "]");
}

http_reply fake_object_store::validate_receipt(const http_call& call) {
    receipt entry{json_member(call.body, "email"), json_member(call.body, "plan"),
                  json_member(call.body, "receipt-data")};
    // Kept before the account check, so a receipt for an unknown email is recorded too although it
    // gets 404.
    receipts.push_back(entry);
    if (!accounts.count(entry.email)) return http_reply::with_status(404);
    return http_reply::ok("{}");
}

// Walks the container in name order, which the markers and the grouping into subfolders rely on.
// Filters come first and then grouping, and the limit counts lines of output, not objects looked
// at.
http_reply fake_object_store::list(const std::string& container, const std::map<std::string, std::string>& query) const {
    auto item = [&](const char* key) {
        auto found = query.find(key);
        return found == query.end() ? std::string() : found->second;
    };
    const bool json = item("format") == "json";
    std::string prefix = item("prefix");
    const std::string path = item("path");
    const std::string delimiter = item("delimiter");
    const std::string marker = item("marker");
    const std::string end_marker = item("end_marker");
    size_t limit = page_limit;
    // The client may lower the page size but not raise it: with a page_limit of 3, a limit of 10
    // still gives 3.
    if (!item("limit").empty()) limit = std::min(limit, static_cast<size_t>(std::strtoull(item("limit").c_str(), nullptr, 10)));
    // A path takes the place of any prefix given, and the check on the remainder below keeps only
    // names directly inside it.
    if (!path.empty()) prefix = path + "/";

    std::string body = json ? "[" : "";
    size_t count = 0;
    std::string last_subdir;
    for (const auto& [name, object] : containers.at(container)) {
        if (count >= limit) break;
        // Both markers are exclusive, so passing the last object name of a page as marker
        // continues right after it.
        if (!marker.empty() && name <= marker) continue;
        if (!end_marker.empty() && name >= end_marker) continue;
        if (!starts_with(name, prefix)) continue;
        const std::string remainder = name.substr(prefix.size());
        if (!path.empty() && remainder.find('/') != std::string::npos) continue;
        if (!delimiter.empty()) {
            const size_t cut = remainder.find(delimiter);
            // A delimiter at the very end does not make a subfolder: "a/" is listed as an object,
            // while "a/b" is shown as the subfolder "a/".
            if (cut != std::string::npos && cut + 1 < remainder.size()) {
                const std::string subdir = prefix + remainder.substr(0, cut + 1);
                // Names of one subfolder stand next to each other, so remembering the last one is
                // enough to list it once. The repeats do not use up the limit.
                if (subdir == last_subdir) continue;
                last_subdir = subdir;
                if (json) {
                    if (count) body += ",";
                    body += "{\"subdir\":";
                    json::write_string(body, subdir);
                    body += "}";
                } else {
                    body += subdir + "\n";
                }
                // A subfolder takes a place on the page just as an object does, and the comma
                // logic depends on the count too.
                ++count;
                continue;
            }
        }
        if (json) {
            if (count) body += ",";
            // A size set on the object comes first; otherwise a dynamic manifest shows 0 and other
            // objects their real size.
            const std::string bytes =
                !object.listed_bytes.empty()
                    ? object.listed_bytes
                    : std::to_string(object.large == large_kind::dynamic_manifest ? 0 : object.bytes.size());
            body += "{\"hash\":\"" + object.md5 + "\",\"last_modified\":\"" + object.modified + "\",\"bytes\":" +
                    bytes + ",\"name\":";
            json::write_string(body, name);
            body += ",\"content_type\":\"application/octet-stream\"}";
        } else {
            body += name + "\n";
        }
        ++count;
    }
    if (json) body += "]";
    // An empty plain listing has no body and says so with 204, while an empty JSON listing is "[]"
    // with success. Returning here also means that body is not empty when the next line removes a
    // character.
    if (count == 0 && !json) return http_reply::with_status(204);
    // Drops the last line feed, so a client has to cope with a final name that has none.
    if (!json && !plain_listing_ends_with_line_feed) body.pop_back();
    return http_reply::ok(std::move(body));
}

}  // namespace qv::test
