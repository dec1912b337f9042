/*
 * Signs in to the object store and sends a session's object requests with its token. connect posts
 * the credentials, checks the storage address in the reply and hands over a session that can ask
 * for new tokens. The public operations build a URL and headers and go through request, upload or
 * download, which wrap the platform call in a renewing_request sharing the session's
 * token_renewal. Small adapters reshape the platform's replies into the narrower callbacks that
 * callers pass. The platform is held by plain pointer and must outlive the sessions and their
 * pending requests.
 */
#include "net/openstack_session.h"

#include "net/auth_parser.h"
#include "net/http_status.h"
#include "net/json_string.h"
#include "net/openstack_etag.h"
#include "net/percent_encoding.h"

namespace qv::openstack {
namespace {

// write_string adds the quotes and escapes, so the fixed pieces hold none around the values, and a
// password containing a quotation mark cannot end its string early.
std::string token_request_body(const std::string& username, const std::string& password,
                               const std::string& tenant_name) {
    std::string body = R"({"auth":{"passwordCredentials":{"password":)";
    json::write_string(body, password);
    body += R"(,"username":)";
    json::write_string(body, username);
    body += R"(},"tenantName":)";
    json::write_string(body, tenant_name);
    body += "}}";
    return body;
}

// The sign-in's token request, for a new token when the store refused the
// session's one. Only a 401, a 403 or a reply without a token refuses the
// credentials; a busy or slow identity service (408, 429), no answer or a 5xx
// may pass, and the next refused request asks again.
token_renewal::request_function renewal_request(plat& platform, std::string username, std::string password,
                                                std::string tenant_name, std::string auth_url) {
    plat* platform_ptr = &platform;
    // The credentials are captured by value and the body is built anew on each call, so the
    // function can be used for more than one renewal and does not depend on the session's
    // lifetime.
    return [platform_ptr, username, password, tenant_name, auth_url](token_renewal::answer_function answer) {
        return platform_ptr->http_request(
            POST, auth_url, {{"Content-Type", "application/json"}}, token_request_body(username, password, tenant_name),
            [platform_ptr, answer](int status, const std::vector<Header>&, std::string body) {
                const bool ok = succeeded(status);
                // A successful reply without a token leaves this empty, just as a failed one does,
                // and both go on to the failure branch.
                std::string token = ok ? auth_parser(body.c_str()).token_ : std::string();
                if (!token.empty()) {
                    platform_ptr->log(info, __LINE__, __FILE__, "The store refused its token; a new one was taken");
                    return answer(std::move(token), false);
                }
                platform_ptr->log(error, __LINE__, __FILE__,
                                  "The store refused its token, and the request for a new one failed (status " +
                                      std::to_string(status) + ")");
                // The second argument says whether the credentials are refused. ok is true here
                // only when a successful reply held no token, so that case and a 401 give true,
                // while a 503 or a status of 0 gives false.
                answer(std::string(), ok || status == 401 || status == 403);
            });
    };
}

// Calling an empty std::function throws, so a function that does nothing takes its place and the
// platform can report progress without a test.
plat::progress_function or_nothing(std::function<void(Progress)> progress) {
    if (progress) return progress;
    return [](Progress) {};
}

// Swaps the headers for the hash read from them and moves the size to second place; a reply
// without a usable etag passes (0, 0).
plat::transfer_function with_md5(session::transfer_function fn) {
    return [fn = std::move(fn)](int status, const std::vector<Header>& headers, long long size) {
        fn(status, size, md5_from_etag(headers));
    };
}

plat::http_function status_only(session::status_function fn) {
    return [fn = std::move(fn)](int status, const std::vector<Header>&, std::string) { fn(status); };
}

// A copy's reply carries the new object's etag: the object copied may have
// been replaced since the tree listed it.
plat::http_function status_only(session::copy_function fn) {
    return [fn = std::move(fn)](int status, const std::vector<Header>& headers, std::string) {
        fn(status, md5_from_etag(headers));
    };
}

}  // namespace

// Answers through fn with a finished session, or with null when the request fails, the address is
// not acceptable, or the token or the address is absent from the reply.
std::shared_ptr<CancellationToken> session::connect(plat& platform, const std::string& username,
                                                    const std::string& password, const std::string& tenant_name,
                                                    const std::string& auth_url,
                                                    std::function<void(std::unique_ptr<session>)> fn) {
    plat* platform_ptr = &platform;
    return platform.http_request(
        POST, auth_url, {{"Content-Type", "application/json"}}, token_request_body(username, password, tenant_name),
        [platform_ptr, fn = std::move(fn), username, password, tenant_name, auth_url](int status, const std::vector<Header>&,
                                                                std::string body) {
            if (succeeded(status)) {
                auth_parser reply(body.c_str());
                // The address is checked before a session exists, so the token is never sent to
                // one that was refused. An empty address skips this branch and ends in the null
                // answer below.
                if (!reply.url_.empty() && !acceptable_storage_url(reply.url_, auth_url)) {
                    platform_ptr->log(error, __LINE__, __FILE__,
                                      "Sign-in refused: the token reply names the storage address " + reply.url_ +
                                          ", which is not an HTTPS address");
                    return fn(nullptr);
                }
                if (!reply.token_.empty() && !reply.url_.empty()) {
                    // The user name is passed as the container's name; use_password later reads it
                    // back from there for the renewal request.
                    auto made = std::make_unique<session>(*platform_ptr, reply.token_, reply.url_, username);
                    made->tenant_name_ = tenant_name;
                    made->auth_url_ = auth_url;
                    // Must come after the two assignments: use_password returns early while
                    // auth_url_ is empty, and it copies tenant_name_ into the renewal request.
                    made->use_password(password);
                    fn(std::move(made));
                    return;
                }
            }
            fn(nullptr);
        });
}

// The renewal starts with the given token and no request function; use_password supplies one for
// sessions made by connect.
session::session(plat& platform, const std::string& token, const std::string& url, std::string container)
    : plat_(&platform),
      renewal_(std::make_shared<token_renewal>(token, nullptr)),
      url_(url),
      container_(std::move(container)) {}

void session::use_password(const std::string& password) {
    if (auth_url_.empty()) return;  // not made by connect
    // Replaces the request function in the shared renewal object, so requests already holding that
    // object see the new password as well.
    renewal_->set_request(renewal_request(*plat_, container_, password, tenant_name_, auth_url_));
}

// Encodes the container's name but not url_, which is joined as the token reply gave it, with one
// slash added.
std::string session::container_url() const { return url_ + "/" + percent_encode(container_); }

// The path is appended as it stands, so it must arrive already percent-encoded; encoding it again
// here would turn %20 into %2520.
std::string session::object_url(const std::string& path) const { return container_url() + "/" + path; }

namespace {

// The token goes first, read from its source when the platform sends the
// request; its value at the hand-over is the one a platform that sends at
// once uses.
std::vector<Header> with_token(const std::shared_ptr<token_source>& token, const std::vector<Header>& headers) {
    std::vector<Header> all;
    all.reserve(headers.size() + 1);
    // The header carries both the current value and the shared source, which keeps the source
    // alive for as long as the header exists.
    all.push_back({"X-Auth-Token", token->value(), token});
    all.insert(all.end(), headers.begin(), headers.end());
    return all;
}

}  // namespace

// The sending lambda captures the platform pointer rather than this, so running it does not touch
// the session. It only reads its captures, so the same verb, url, headers and body can be sent
// again with another token.
std::shared_ptr<CancellationToken> session::request(HttpVerb verb, const std::string& url,
                                                    std::vector<Header> headers, std::string body,
                                                    plat::http_function fn) const {
    plat* platform = plat_;
    return renewing_request<std::string>::start(
        *plat_, renewal_,
        [platform, verb, url, headers = std::move(headers), body = std::move(body)](
            const std::shared_ptr<token_source>& token, plat::http_function reply) {
            return platform->http_request(verb, url, with_token(token, headers), body, std::move(reply));
        },
        std::move(fn));
}

// Follows the pattern of request, but the reply carries a byte count instead of a body, hence the
// long long. The file is named by path and handed to the platform anew on each run of the lambda.
std::shared_ptr<CancellationToken> session::upload(const std::string& url, const std::string& local,
                                                   std::vector<Header> headers, plat::progress_function progress,
                                                   plat::transfer_function fn) const {
    plat* platform = plat_;
    return renewing_request<long long>::start(
        *plat_, renewal_,
        [platform, url, local, headers = std::move(headers), progress = std::move(progress)](
            const std::shared_ptr<token_source>& token, plat::transfer_function reply) {
            return platform->http_upload_file(PUT, url, local, with_token(token, headers), progress,
                                              std::move(reply));
        },
        std::move(fn));
}

// Sends no header but the token. The size and hash go to the platform with the local path and are
// the same on each run.
std::shared_ptr<CancellationToken> session::download(const std::string& url, const std::string& local,
                                                     long long size, content_hash hash,
                                                     plat::progress_function progress,
                                                     plat::transfer_function fn) const {
    plat* platform = plat_;
    return renewing_request<long long>::start(
        *plat_, renewal_,
        [platform, url, local, size, hash, progress = std::move(progress)](
            const std::shared_ptr<token_source>& token, plat::transfer_function reply) {
            return platform->http_download_file(url, local, with_token(token, {}), size, hash, progress,
                                                std::move(reply));
        },
        std::move(fn));
}

std::shared_ptr<CancellationToken> session::copy_file(const std::string& from, const std::string& to,
                                                      status_function fn) const {
    // Wraps the callback to drop the hash, and names copy_function to select the other overload.
    return copy_file(from, to, copy_function([fn = std::move(fn)](int status, content_hash) { fn(status); }));
}

std::shared_ptr<CancellationToken> session::copy_file(const std::string& from, const std::string& to,
                                                      copy_function fn) const {
    // The bytes are not sent by the client: the body is empty and X-Copy-From names the source as
    // container/path. For the container box and the path a%20b it is box/a%20b; from and to both
    // come already encoded.
    return request(PUT, object_url(to), {{"Content-Length", "0"}, {"X-Copy-From", percent_encode(container_) + "/" + from}},
                   {}, status_only(std::move(fn)));
}

std::shared_ptr<CancellationToken> session::create_folder(const std::string& path, plat::http_function fn) const {
    // The slash is added here, so "pics" creates "pics/", while a path that already ends in a
    // slash would get a second one.
    return request(PUT, object_url(path) + "/", {{"Content-Type", "application/pseudo-folder"}}, {}, std::move(fn));
}

std::shared_ptr<CancellationToken> session::upload_file(const std::string& remote, const std::string& local,
                                                        content_hash, const std::string& content_type,
                                                        std::function<void(Progress)> progress,
                                                        transfer_function fn) const {
    std::vector<Header> headers;
    // An empty type sends no Content-Type header from here, rather than one with an empty value.
    if (!content_type.empty()) headers.push_back({"Content-Type", content_type});
    return upload(object_url(remote), local, std::move(headers), or_nothing(std::move(progress)),
                  with_md5(std::move(fn)));
}

std::shared_ptr<CancellationToken> session::delete_file(const std::string& path, status_function fn) const {
    return request(REMOVE, object_url(path), {}, {}, status_only(std::move(fn)));
}

std::shared_ptr<CancellationToken> session::download_file(const std::string& remote, const std::string& local,
                                                          long long size, content_hash hash,
                                                          std::function<void(Progress)> progress,
                                                          download_function fn) const {
    // The hash passed on is read from the reply's etag, not taken from the hash argument. The
    // large_object flag goes with it because the etag of an object assembled from segments is no
    // MD5 of the downloaded bytes.
    auto answer = [fn = std::move(fn)](int status, const std::vector<Header>& headers, long long length) {
        fn(status, length, md5_from_etag(headers), large_object(headers));
    };
    return download(object_url(remote), local, size, hash, or_nothing(std::move(progress)), std::move(answer));
}

// Hands over the reply's headers unread, so the caller can apply the readers it needs, such as
// content_length or md5_from_quoted_etag.
std::shared_ptr<CancellationToken> session::head_object(const std::string& path, plat::http_function fn) const {
    return request(HEAD, object_url(path), {}, {}, std::move(fn));
}

}  // namespace qv::openstack
