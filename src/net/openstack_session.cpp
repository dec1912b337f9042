#include "net/openstack_session.h"

#include "net/auth_parser.h"
#include "net/json_string.h"
#include "net/openstack_etag.h"
#include "net/percent_encoding.h"

namespace qv::openstack {
namespace {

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

plat::progress_function or_nothing(std::function<void(Progress)> progress) {
    if (progress) return progress;
    return [](Progress) {};
}

plat::transfer_function with_md5(session::transfer_function fn) {
    return [fn = std::move(fn)](int status, const std::vector<Header>& headers, long long size) {
        fn(status, size, md5_from_etag(headers));
    };
}

plat::http_function status_only(session::status_function fn) {
    return [fn = std::move(fn)](int status, const std::vector<Header>&, std::string) { fn(status); };
}

}  // namespace

std::shared_ptr<CancellationToken> session::connect(plat& platform, const std::string& username,
                                                    const std::string& password, const std::string& tenant_name,
                                                    const std::string& auth_url,
                                                    std::function<void(std::unique_ptr<session>)> fn) {
    plat* platform_ptr = &platform;
    return platform.http_request(
        POST, auth_url, {{"Content-Type", "application/json"}}, token_request_body(username, password, tenant_name),
        [platform_ptr, fn = std::move(fn), username, auth_url](int status, const std::vector<Header>&,
                                                                std::string body) {
            if (status >= 200 && status <= 299) {
                auth_parser reply(body.c_str());
                if (!reply.url_.empty() && !acceptable_storage_url(reply.url_, auth_url)) {
                    platform_ptr->log(error, __LINE__, __FILE__,
                                      "Sign-in refused: the token reply names the storage address " + reply.url_ +
                                          ", which is not an HTTPS address");
                    return fn(nullptr);
                }
                if (!reply.token_.empty() && !reply.url_.empty()) {
                    fn(std::make_unique<session>(*platform_ptr, reply.token_, reply.url_, username));
                    return;
                }
            }
            fn(nullptr);
        });
}

session::session(plat& platform, const std::string& token, const std::string& url, std::string container)
    : plat_(&platform), token_(token), url_(url), container_(std::move(container)) {}

std::string session::container_url() const { return url_ + "/" + percent_encode(container_); }

std::string session::object_url(const std::string& path) const { return container_url() + "/" + path; }

std::vector<Header> session::auth_headers() const { return {{"X-Auth-Token", token_}}; }

std::shared_ptr<CancellationToken> session::copy_file(const std::string& from, const std::string& to,
                                                      status_function fn) const {
    const std::vector<Header> headers{
        {"X-Auth-Token", token_}, {"Content-Length", "0"}, {"X-Copy-From", percent_encode(container_) + "/" + from}};
    return plat_->http_request(PUT, object_url(to), headers, {}, status_only(std::move(fn)));
}

std::shared_ptr<CancellationToken> session::create_folder(const std::string& path, plat::http_function fn) const {
    const std::vector<Header> headers{{"X-Auth-Token", token_}, {"Content-Type", "application/pseudo-folder"}};
    return plat_->http_request(PUT, object_url(path) + "/", headers, {}, std::move(fn));
}

std::shared_ptr<CancellationToken> session::upload_file(const std::string& remote, const std::string& local,
                                                        content_hash, const std::string& content_type,
                                                        std::function<void(Progress)> progress,
                                                        transfer_function fn) const {
    std::vector<Header> headers = auth_headers();
    if (!content_type.empty()) headers.push_back({"Content-Type", content_type});
    return plat_->http_upload_file(PUT, object_url(remote), local, headers, or_nothing(std::move(progress)),
                                   with_md5(std::move(fn)));
}

std::shared_ptr<CancellationToken> session::delete_file(const std::string& path, status_function fn) const {
    return plat_->http_request(REMOVE, object_url(path), auth_headers(), {}, status_only(std::move(fn)));
}

std::shared_ptr<CancellationToken> session::download_file(const std::string& remote, const std::string& local,
                                                          long long size, content_hash hash,
                                                          std::function<void(Progress)> progress,
                                                          transfer_function fn) const {
    return plat_->http_download_file(object_url(remote), local, auth_headers(), size, hash,
                                     or_nothing(std::move(progress)), with_md5(std::move(fn)));
}

}  // namespace qv::openstack
