// Client of the object store that holds the user's files (OpenStack Object
// Storage, tokens from an Identity v2 token request). Every file is an object
// in one container named after the user; a folder is a zero-length object
// whose name ends in "/".
//
// Requests are built on the calling thread and handed to plat; every call
// returns the platform's CancellationToken for it, and its function is called
// once, on whatever thread the platform delivers on (never when the token was
// released first). Object operations report the raw HTTP status (0 when no
// reply came); sign-in reports a null session for every failure.
//
// A session made by connect renews its token when the store refuses it
// (token_renewal.h): every request goes with the token current when the
// platform sends it, and a refused one is sent again with a newer token
// before it reports the 401. No request refers back to the session, so it may
// go while its requests still run. The platform must outlive it. Object paths are relative to the container, every name already
// percent-encoded (percent_encoding.h), joined with a plain "/", no leading
// "/"; they are appended as they are.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/openstack_listing.h"
#include "net/token_renewal.h"
#include "platform/plat.h"

namespace qv::openstack {

class session {
public:
    using status_function = std::function<void(int status)>;
    using transfer_function = std::function<void(int status, long long size, content_hash md5)>;
    // large: the reply marked an object assembled from segments (large_object
    // in openstack_etag.h), whose md5 is then no MD5 of its content.
    using download_function = std::function<void(int status, long long size, content_hash md5, bool large)>;
    // md5: the new object's, from the reply's etag; (0, 0) without one.
    using copy_function = std::function<void(int status, content_hash md5)>;

    // Posts the credentials to `auth_url` (exactly as given) and makes a
    // session from the token and the "swift" storage URL of a 2xx reply.
    static std::shared_ptr<CancellationToken> connect(plat& platform, const std::string& username,
                                                      const std::string& password, const std::string& tenant_name,
                                                      const std::string& auth_url,
                                                      std::function<void(std::unique_ptr<session>)> fn);

    // A session that cannot renew its token: a refused request reports 401.
    session(plat& platform, const std::string& token, const std::string& url, std::string container);

    // The user's password changed: token renewals ask with the new one.
    void use_password(const std::string& password);
    // The user asked for an operation that reaches the store: after renewals
    // whose tokens the store took for nothing, it may try one more
    // (token_renewal::begin_operation).
    void begin_operation() { renewal_->begin_operation(); }

    // Server-side copy of the object `from` to the object `to`.
    std::shared_ptr<CancellationToken> copy_file(const std::string& from, const std::string& to,
                                                 copy_function fn) const;
    // The same copy where only the status matters.
    std::shared_ptr<CancellationToken> copy_file(const std::string& from, const std::string& to,
                                                 status_function fn) const;
    // Puts the pseudo-folder object "path/"; fn gets what the platform delivers.
    std::shared_ptr<CancellationToken> create_folder(const std::string& path, plat::http_function fn) const;
    // `hash` does not enter the request; md5 comes from the reply's etag.
    std::shared_ptr<CancellationToken> upload_file(const std::string& remote, const std::string& local,
                                                   content_hash hash, const std::string& content_type,
                                                   std::function<void(Progress)> progress,
                                                   transfer_function fn) const;
    // A pseudo-folder is deleted by passing its name with the trailing "/".
    std::shared_ptr<CancellationToken> delete_file(const std::string& path, status_function fn) const;
    // `size` and `hash` are the object's known ones, for resuming and checking.
    std::shared_ptr<CancellationToken> download_file(const std::string& remote, const std::string& local,
                                                     long long size, content_hash hash,
                                                     std::function<void(Progress)> progress,
                                                     download_function fn) const;
    // The object's headers without its content; fn gets the status and them.
    std::shared_ptr<CancellationToken> head_object(const std::string& path, plat::http_function fn) const;

    // The JSON listing. markers: (marker, end marker). Empty strings and a
    // zero limit are not sent. fn gets a list with a null text for any status
    // but 200 and for a reply that is not one whole JSON array; the list is
    // valid only during fn.
    std::shared_ptr<CancellationToken> list(scope scope, const std::string& prefix, int limit,
                                            std::pair<std::string, std::string> markers, const std::string& path,
                                            timetrade timetrade, std::function<void(object_list)> fn) const;
    // The same request, whose reply fn gets as it came (the body of a 200
    // only), unread: the caller reads it where it likes (last_object_name,
    // list_parser).
    std::shared_ptr<CancellationToken> list_reply(scope scope, const std::string& prefix, int limit,
                                                  std::pair<std::string, std::string> markers,
                                                  const std::string& path, timetrade timetrade,
                                                  std::function<void(listing_reply)> fn) const;
    // The plain listing: object names only; empty for any status but 200.
    std::shared_ptr<CancellationToken> quick_list(const std::string& folder, const std::string& marker,
                                                  std::function<void(std::vector<std::string>)> fn) const;
    // One name per line; lines end at a line feed or a carriage return, the
    // last needs no line end; empty lines give no name; every other byte,
    // blanks at either end included, belongs to the name.
    static std::vector<std::string> parse_quick_list(const std::string& body);
    // One page of the plain listing with the reply status, so that a failed
    // request can be told from an empty page: the names of a 2xx reply (a
    // 204 holds none), none for any other status. The last name may end
    // with a line feed or not; a body cut short in the transfer comes as
    // the platform's status 0.
    std::shared_ptr<CancellationToken> quick_list_page(
        const std::string& folder, const std::string& marker,
        std::function<void(int status, std::vector<std::string>)> fn) const;

    // The token requests are sent with now.
    std::string token() const { return renewal_->current().token; }
    const std::string& url() const { return url_; }
    const std::string& container() const { return container_; }

private:
    std::string container_url() const;
    std::string object_url(const std::string& path) const;
    // The three platform requests, sent with "X-Auth-Token" and the current
    // token before `headers`, and sent again after a renewal on a 401.
    std::shared_ptr<CancellationToken> request(HttpVerb verb, const std::string& url, std::vector<Header> headers,
                                               std::string body, plat::http_function fn) const;
    std::shared_ptr<CancellationToken> upload(const std::string& url, const std::string& local,
                                              std::vector<Header> headers, plat::progress_function progress,
                                              plat::transfer_function fn) const;
    std::shared_ptr<CancellationToken> download(const std::string& url, const std::string& local, long long size,
                                                content_hash hash, plat::progress_function progress,
                                                plat::transfer_function fn) const;

    plat* plat_;
    std::shared_ptr<token_renewal> renewal_;
    std::string url_;
    std::string container_;
    // What the token request of a renewal sends besides the password.
    std::string tenant_name_;
    std::string auth_url_;
};

}  // namespace qv::openstack
