#include "platform/qt/http_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include "platform/qt/qt_assert.h"
#include "platform/qt/upload_source.h"

namespace qv {

namespace {

bool sends_body(HttpVerb verb) {
    return verb != HttpVerb::GET && verb != HttpVerb::REMOVE && verb != HttpVerb::OPTIONS && verb != HttpVerb::HEAD;
}

QNetworkReply* send(QNetworkAccessManager& manager, HttpVerb verb, const QNetworkRequest& request,
                    const QByteArray& body) {
    switch (verb) {
        case HttpVerb::GET: return manager.get(request);
        case HttpVerb::PUT: return manager.put(request, body);
        case HttpVerb::PATCH: return manager.sendCustomRequest(request, "PATCH", body);
        case HttpVerb::REMOVE: return manager.deleteResource(request);
        case HttpVerb::OPTIONS: return manager.sendCustomRequest(request, "OPTIONS");
        case HttpVerb::HEAD: return manager.head(request);
        case HttpVerb::POST:
        default: return manager.post(request, body);
    }
}

QNetworkReply* send_file(QNetworkAccessManager& manager, HttpVerb verb, const QNetworkRequest& request,
                         QIODevice* file) {
    switch (verb) {
        case HttpVerb::POST: return manager.post(request, file);
        case HttpVerb::PUT: return manager.put(request, file);
        default: return manager.sendCustomRequest(request, "PATCH", file);
    }
}

}  // namespace

http_writer::~http_writer() {
    // The waiting uploads go uncalled before any reply of the engine ends:
    // those ends must not start the waiting uploads of an engine half gone.
    slots_.reset();
}

std::shared_ptr<CancellationToken> http_writer::http_request(HttpVerb verb, const std::string& url,
                                                             const std::vector<Header>& headers,
                                                             const std::string& body,
                                                             const std::shared_ptr<HttpResult>& result) {
    request_url target = parse_request_url(url);
    QNetworkRequest prepared(target.url);
    QByteArray payload;
    if (!body.empty() && sends_body(verb)) {
        payload = QByteArray::fromStdString(body);
        prepared.setRawHeader("Content-Length", QByteArray::number(payload.size()));
    }
    const QString url_problem = target.problem;

    auto token = std::make_shared<network_cancellation_token>();
    post([this, verb, prepared, headers, payload, url_problem, result, token] {
        const std::vector<Header> sent = sent_headers(headers);
        const QString problem = url_problem.isEmpty() ? header_problem(sent) : url_problem;
        if (!problem.isEmpty() || token->cancelled()) {
            result->on_result(0, {}, problem.isEmpty() ? "Operation canceled" : problem.toStdString());
            return;
        }
        QNetworkRequest request = prepared;
        set_raw_headers(request, sent);
        QNetworkReply* reply = send(manager_, verb, request, payload);
        limit_inactivity(reply, manager_inactivity_);
        token->setReplyOnGuiThread(reply);
        http_finish(token, result);
    });
    return token;
}

std::shared_ptr<CancellationToken> http_writer::http_upload_file(HttpVerb verb, const std::string& url,
                                                                 const std::string& file_path,
                                                                 const std::vector<Header>& headers,
                                                                 const std::shared_ptr<HttpProgressResult>& result) {
    ZELVO_QT_ASSERT(!file_path.empty() && HttpVerb::REMOVE != verb && HttpVerb::GET != verb &&
                    HttpVerb::OPTIONS != verb);
    request_url target = parse_request_url(url);
    QNetworkRequest request(target.url);
    // What the headers hold at the hand-over; they are set when the upload's
    // turn comes, with what their sources give then.
    const QString problem = target.problem.isEmpty() ? header_problem(headers) : target.problem;
    const QString path = QString::fromStdString(file_path);

    // Only a probe here: the file is opened for the transfer when its turn comes.
    if (problem.isEmpty() && !QFile(path).open(QIODevice::ReadOnly)) {
        result->on_result(0, {}, 0);
        return nullptr;
    }

    auto token = std::make_shared<network_cancellation_token>();
    std::weak_ptr<network_cancellation_token> weak = token;
    post([this, verb, request, headers, path, problem, result, weak] {
        slots_->run([this, verb, request, headers, path, problem, result,
                     weak](const std::shared_ptr<transfer_slots::slot>& slot) {
            issue_upload(verb, request, headers, path, problem, result, weak, slot);
        });
    });
    return token;
}

void http_writer::issue_upload(HttpVerb verb, QNetworkRequest request, const std::vector<Header>& headers,
                               const QString& path, QString problem,
                               const std::shared_ptr<HttpProgressResult>& result,
                               const std::weak_ptr<network_cancellation_token>& weak,
                               const std::shared_ptr<transfer_slots::slot>& slot) {
    auto token = weak.lock();
    if (!token) return;  // released while it waited: no result
    const std::vector<Header> sent = sent_headers(headers);
    if (problem.isEmpty()) problem = header_problem(sent);
    set_raw_headers(request, sent);
    auto file = std::make_shared<upload_source>(path);
    if (!problem.isEmpty() || token->cancelled() || !file->open_file()) {
        result->on_result(0, {}, file->isOpen() ? file->size() : QFileInfo(path).size());
        return;
    }
    if (upload_read_observer_) {
        file->observe_reads([observer = upload_read_observer_, path](qint64 read) { observer(path, read); });
    }
    QNetworkReply* reply = send_transfer(
        [&](QNetworkAccessManager& manager) { return send_file(manager, verb, request, file.get()); });
    token->setReplyOnGuiThread(reply);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak, result](qint64 sent, qint64 total) {
        if (weak.lock()) result->on_progress({sent, total});
    });
    // The completion keeps the file open until the transfer has ended; its
    // slot goes with it at the latest.
    http_finish_no_read(token, [result, file, slot](unsigned status, const std::vector<Header>& reply_headers) {
        const qint64 size = file->size();
        file->close();
        slot->end();
        result->on_result(static_cast<int>(status), reply_headers, size);
    });
}

}  // namespace qv
