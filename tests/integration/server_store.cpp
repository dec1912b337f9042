/*
 * Talks to the object store over HTTP for the tests, to put, read, list and delete objects in one
 * container. The constructor signs in once and keeps the token and storage URL; later requests are
 * built from both, so check signed_in() first. Object and container calls percent-encode their URL
 * and go through send(), which waits for the reply and copies it into a plain server_reply. list()
 * repeats container requests page by page, and names() and remove_all() build on it. Failed
 * requests show in the status, not as exceptions.
 */
#include "server_store.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "event_loop.h"

namespace qv::test {

// The lookup is case-sensitive, so pass `name` in lower case. An absent header and an empty one
// both give an empty string.
std::string server_reply::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string md5_of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

server_store::server_store(const stack_env& stack, const stack_user& user)
    : manager_(std::make_unique<QNetworkAccessManager>()), container_(user.container) {
    integration_app();
    const std::string& key = user.tempauth_key.empty() ? user.password : user.tempauth_key;
    const server_reply reply =
        send("GET", stack.tempauth_url, {{"X-Auth-User", user.tempauth_user}, {"X-Auth-Key", key}}, {});
    // Tempauth answers 200, radosgw 204: any success carries the token.
    if (reply.status >= 200 && reply.status < 300) {
        // Until this line runs send() adds no token, so the login goes out without one. A failed
        // login leaves both fields empty.
        token_ = reply.header("x-auth-token");
        storage_url_ = reply.header("x-storage-url");
    }
}

// Defined here because deleting the manager needs its complete type, which the header only
// forward-declares.
server_store::~server_store() = default;

std::string server_store::encode(const std::string& name) {
    // "/" stays as it is, so the levels of a name remain path levels: "a b/c%.txt" becomes
    // "a%20b/c%25.txt".
    return QUrl::toPercentEncoding(QString::fromStdString(name), "/").toStdString();
}

std::string server_store::object_url(const std::string& name) const {
    return storage_url_ + "/" + encode(container_) + "/" + encode(name);
}

server_reply server_store::send(const std::string& verb, const std::string& url,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                const QByteArray& body) {
    // The URL is already encoded; parsing it as such keeps "%25" from being encoded a second time.
    QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    if (!token_.empty()) request.setRawHeader("X-Auth-Token", QByteArray::fromStdString(token_));
    // HEAD through head(): sent as a custom verb, Qt waits for the body its
    // Content-Length announces and the reply never finishes.
    QNetworkReply* reply = verb == "HEAD" ? manager_->head(request)
                                          : manager_->sendCustomRequest(request, QByteArray::fromStdString(verb), body);
    server_reply out;
    if (!run_until([reply] { return reply->isFinished(); })) {
        reply->abort();
        reply->deleteLater();
        return out;
    }
    // A reply that ended without an HTTP status has no such attribute, and toInt() then gives 0,
    // the same as a wait that gave up.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        out.headers[pair.first.toLower().toStdString()] = pair.second.toStdString();
    reply->deleteLater();
    return out;
}

server_reply server_store::get(const std::string& name,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
    return send("GET", object_url(name), headers, {});
}

server_reply server_store::head(const std::string& name) { return send("HEAD", object_url(name), {}, {}); }

server_reply server_store::put(const std::string& name, const QByteArray& body, const std::string& content_type) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!content_type.empty()) headers.emplace_back("Content-Type", content_type);
    return send("PUT", object_url(name), headers, body);
}

server_reply server_store::remove(const std::string& name) { return send("DELETE", object_url(name), {}, {}); }

server_reply server_store::container_request(const std::string& query) {
    return send("GET", storage_url_ + "/" + encode(container_) + query, {}, {});
}

std::vector<server_object> server_store::list(const std::string& prefix) {
    std::vector<server_object> objects;
    std::string marker;
    for (;;) {
        std::string query = "?format=json";
        // Here "/" is encoded too, unlike in encode(), as this is a query value.
        if (!prefix.empty()) query += "&prefix=" + QUrl::toPercentEncoding(QString::fromStdString(prefix)).toStdString();
        if (!marker.empty()) query += "&marker=" + QUrl::toPercentEncoding(QString::fromStdString(marker)).toStdString();
        const server_reply reply = container_request(query);
        if (reply.status != 200) {
            ADD_FAILURE() << "listing of " << container_ << " answered " << reply.status;
            return objects;
        }
        const QJsonArray page = QJsonDocument::fromJson(reply.body).array();
        // Only an empty page ends the listing: three objects at two a page take three requests,
        // the last one after the third name.
        if (page.isEmpty()) return objects;
        for (const auto& value : page) {
            const QJsonObject entry = value.toObject();
            objects.push_back({entry.value("name").toString().toStdString(),
                               static_cast<long long>(entry.value("bytes").toDouble()),
                               entry.value("hash").toString().toStdString(),
                               entry.value("content_type").toString().toStdString()});
        }
        // The page was not empty, so back() exists. The store continues after this name.
        marker = objects.back().name;
    }
}

std::vector<std::string> server_store::names(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& object : list(prefix)) out.push_back(object.name);
    return out;
}

bool server_store::remove_all(const std::string& prefix) {
    bool ok = true;
    // The names are all collected before the first delete. An empty prefix would select the whole
    // container.
    for (const auto& name : names(prefix)) {
        const int status = remove(name).status;
        // The delete has already run before `ok` is tested, so one failure does not stop the rest.
        ok = ok && (status == 204 || status == 404);
    }
    return ok;
}

}  // namespace qv::test
