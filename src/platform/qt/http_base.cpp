/*
 * Turns the end of a network reply into one result call, and converts and checks the headers that
 * go out and come in. Both finish functions attach their handlers to the reply the token holds, so
 * the token must have been given its reply first. answered_status tells a real HTTP answer from a
 * broken transfer, and http_finish then also compares the body's length with the announced one
 * before it reports success.
 */
#include "platform/qt/http_base.h"

#include <QMetaObject>
#include <QNetworkReply>

#include "platform/qt/reply_body.h"

namespace qv {

namespace {

// Network-layer failures: connection, proxy and protocol breakdowns and
// aborts, also when they strike after the status line arrived (a body cut
// short, a cancel mid-body). Such a reply is no HTTP answer, whatever status
// it had seen so far.
bool is_transport_error(QNetworkReply::NetworkError error) {
    // Qt numbers its errors in groups: HostNotFoundError (3) lies below ContentAccessDenied (201)
    // and counts, ContentNotFoundError (203) is a server's answer and does not. ProtocolFailure
    // (399) lies above that range and needs its own test.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

// The HTTP status of a finished reply, or 0 when it got no complete answer.
int answered_status(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || is_transport_error(reply->error())) return 0;
    return status.toInt();
}

}  // namespace

void http_base::post(std::function<void()> fn) {
    // Queued even when called on the GUI thread itself, so fn never runs inside the caller.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void http_base::http_finish(const std::shared_ptr<network_cancellation_token>& token,
                            const std::shared_ptr<HttpResult>& result) {
    QNetworkReply* reply = token->reply();
    std::weak_ptr<network_cancellation_token> weak = token;
    // Owned by the two handlers together, so it lasts as long as their connections to the reply.
    auto body = std::make_shared<reply_body>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, body, reply] {
        if (!weak.expired()) body->read_from(reply);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, result, body, reply] {
        // Held until the handler returns, so the token outlives the result call even if its owner
        // lets go during it.
        auto held = weak.lock();
        if (!held) return;
        const int status = answered_status(reply);
        if (status == 0) {
            result->on_result(0, {}, reply->errorString().toStdString());
            return;
        }
        // Picks up what came after the last readyRead, before the length is compared.
        body->read_from(reply);
        std::string text = body->take();
        if (cut_short(reply, static_cast<qint64>(text.size()))) {
            result->on_result(0, {}, "The reply ended before its announced length");
        } else if (reply->error() != QNetworkReply::NoError) {
            // The account service explains a refusal in the body.
            result->on_result(status, {}, std::move(text));
        } else {
            result->on_result(status, reply_headers(reply), std::move(text));
        }
    });
}

void http_base::http_finish_no_read(const std::shared_ptr<network_cancellation_token>& token,
                                    std::function<void(unsigned, const std::vector<Header>&)> done) {
    QNetworkReply* reply = token->reply();
    std::weak_ptr<network_cancellation_token> weak = token;
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, done = std::move(done), reply] {
        if (!weak.lock()) return;
        const int status = answered_status(reply);
        if (status == 0 || reply->error() != QNetworkReply::NoError) {
            // A 404 comes with an error set and is told as 0; only a 401 keeps its number.
            done(status == 401 ? 401 : 0, {});
        } else {
            done(static_cast<unsigned>(status), reply_headers(reply));
        }
    });
}

void http_base::limit_inactivity(QNetworkReply* reply, inactivity_limit& of) const {
    of.watch(reply, inactivity_limit_ms_.load());
}

bool http_base::cut_short(QNetworkReply* reply, qint64 body_size) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The answer to a HEAD announces the length of the body a GET would get.
    if (reply->operation() == QNetworkAccessManager::HeadOperation) return false;
    // A 204 or 304 has no body whatever length it names, and without Content-Length, as in a
    // chunked answer, there is nothing to compare.
    if (status == 204 || status == 304 || !reply->hasRawHeader("Content-Length")) return false;
    bool ok = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // With 100 announced and 60 read this is true; a length that is no number leaves ok false and
    // counts as not cut short.
    return ok && announced != body_size;
}

std::vector<Header> http_base::reply_headers(QNetworkReply* reply) {
    std::vector<Header> headers;
    for (const auto& pair : reply->rawHeaderPairs()) {
        headers.push_back({pair.first.toStdString(), pair.second.toStdString()});
    }
    return headers;
}

QString http_base::header_problem(const std::vector<Header>& headers) {
    // The length is given because the NUL would otherwise end the string, leaving only CR and LF
    // to search for.
    static const std::string breaks("\r\n\0", 3);
    for (const Header& header : headers) {
        if (header.name.find_first_of(breaks) != std::string::npos ||
            header.value.find_first_of(breaks) != std::string::npos) {
            return QStringLiteral("Invalid header: a line break or NUL byte in a header's name or value");
        }
    }
    return {};
}

std::vector<Header> http_base::sent_headers(const std::vector<Header>& headers) {
    std::vector<Header> sent;
    sent.reserve(headers.size());
    // Run header_problem on this result, not on the input: a value taken from a source now has not
    // been checked yet.
    for (const Header& header : headers) sent.push_back(sent_form(header));
    return sent;
}

void http_base::set_raw_headers(QNetworkRequest& request, const std::vector<Header>& headers) {
    for (const Header& header : headers) {
        request.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));
    }
}

}  // namespace qv
