// The object store as the tests check it: a v1 auth login (tempauth or
// radosgw's) of one test user
// and plain requests on its container, made with the test's own HTTP client
// (a QNetworkAccessManager of its own) and read with Qt's JSON reader, so
// that nothing of the client under test decides what the server holds.
//
// GUI thread only; every call runs the event loop until its reply is in.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>

#include "stack_env.h"

class QNetworkAccessManager;

namespace qv::test {

struct server_reply {
    int status = 0;  // 0: no reply
    QByteArray body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string header(const std::string& name) const;
};

// One entry of a JSON listing, decoded.
struct server_object {
    std::string name;
    long long bytes = 0;
    std::string hash;
    std::string content_type;
};

class server_store {
public:
    server_store(const stack_env& stack, const stack_user& user);
    ~server_store();

    bool signed_in() const { return !token_.empty(); }
    const std::string& token() const { return token_; }
    const std::string& storage_url() const { return storage_url_; }

    // `name` is the object's plain name; it is percent-encoded here.
    server_reply get(const std::string& name, const std::vector<std::pair<std::string, std::string>>& headers = {});
    server_reply head(const std::string& name);
    server_reply put(const std::string& name, const QByteArray& body, const std::string& content_type = {});
    server_reply remove(const std::string& name);
    // One request on the container with `query` (already encoded) appended.
    server_reply container_request(const std::string& query);

    // Every object of the container below `prefix`, all pages, in listing order.
    std::vector<server_object> list(const std::string& prefix = {});
    std::vector<std::string> names(const std::string& prefix = {});
    // Deletes every object below `prefix` (all pages); true when each delete
    // answered 204 or 404.
    bool remove_all(const std::string& prefix);

    static std::string encode(const std::string& name);

private:
    server_reply send(const std::string& verb, const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& headers, const QByteArray& body);
    std::string object_url(const std::string& name) const;

    std::unique_ptr<QNetworkAccessManager> manager_;
    std::string container_;
    std::string token_;
    std::string storage_url_;
};

// The MD5 of the bytes as 32 lower-case hex digits.
std::string md5_of(const QByteArray& bytes);

}  // namespace qv::test
