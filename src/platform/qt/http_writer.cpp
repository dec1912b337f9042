/*
 * Sends requests along two paths that both end on the GUI thread. A request with an in-memory body
 * is posted and goes straight out on manager_; an upload first probes its file on the calling
 * thread, then is posted, waits in slots_ for a slot, and is issued by issue_upload, which opens
 * the file again. A problem with the URL or headers travels along as a string and becomes a failed
 * result on the GUI thread. The uploads share expected_, a map by path guarded by a mutex, because
 * the calling thread and the GUI thread both use it.
 */
#include "platform/qt/http_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include <unistd.h>

#include "platform/qt/qt_assert.h"
#include "platform/qt/upload_source.h"

namespace qv {

namespace {

// Lists the verbs without a body, so a verb not named here counts as having one, which matches
// send(), where such a verb falls through to POST.
bool sends_body(HttpVerb verb) {
    return verb != HttpVerb::GET && verb != HttpVerb::REMOVE && verb != HttpVerb::OPTIONS && verb != HttpVerb::HEAD;
}

// The body reaches only PUT, PATCH and POST; the other branches ignore it.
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

// The reason travels as a header because an upload's result carries only a status, headers and a
// size, with no text.
std::vector<Header> refusal(const std::string& problem) {
    return {{http_writer::local_problem_header, "The file was not uploaded: " + problem}};
}

// The reply reads from the device while it runs and does not own it, so the caller must keep it
// open and alive until the reply has finished.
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
    // A three-byte body gives "Content-Length: 3" on a POST; on a GET it is dropped, and the
    // payload stays empty with no length set here.
    if (!body.empty() && sends_body(verb)) {
        payload = QByteArray::fromStdString(body);
        prepared.setRawHeader("Content-Length", QByteArray::number(payload.size()));
    }
    const QString url_problem = target.problem;

    auto token = std::make_shared<network_cancellation_token>();
    post([this, verb, prepared, headers, payload, url_problem, result, token] {
        const std::vector<Header> sent = sent_headers(headers);
        // The headers are checked after their sources were read, so the values really sent are the
        // ones tested. A URL problem takes precedence.
        const QString problem = url_problem.isEmpty() ? header_problem(sent) : url_problem;
        if (!problem.isEmpty() || token->cancelled()) {
            result->on_result(0, {}, problem.isEmpty() ? "Operation canceled" : problem.toStdString());
            return;
        }
        QNetworkRequest request = prepared;
        set_raw_headers(request, sent);
        QNetworkReply* reply = send(manager_, verb, request, payload);
        // This tracker counts the moving replies of one manager, so it has to be the one that
        // belongs to manager_.
        limit_inactivity(reply, manager_inactivity_);
        // http_finish is given only the token, so the reply must be attached to it first.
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

    // Only a probe here: the file is opened for the transfer when its turn
    // comes, and must then be the one found now.
    file_identity probed;
    // With a bad URL or header the file is not touched and probed stays unset; issue_upload then
    // fails before it would use it.
    if (problem.isEmpty()) {
        const opened_file opened = open_regular_file(QFile::encodeName(path), expected_->find(file_path));
        if (opened.fd < 0) {
            expected_->forget(file_path);
            result->on_result(0, refusal(opened.problem), 0);
            return nullptr;
        }
        // The identity comes from the descriptor just opened, not from a second look at the path,
        // so it describes the very file that was checked. Closing it at once keeps waiting uploads
        // from holding descriptors.
        probed = identity_of(opened.info);
        ::close(opened.fd);
    }

    auto token = std::make_shared<network_cancellation_token>();
    // The queued work holds the token weakly, otherwise the queue would keep it alive and a
    // release by the caller would go unnoticed.
    std::weak_ptr<network_cancellation_token> weak = token;
    post([this, verb, request, headers, path, probed, problem, result, weak] {
        slots_->run([this, verb, request, headers, path, probed, problem, result,
                     weak](const std::shared_ptr<transfer_slots::slot>& slot) {
            issue_upload(verb, request, headers, path, probed, problem, result, weak, slot);
        });
    });
    return token;
}

void http_writer::expect_file(const std::string& path, file_identity identity) { expected_->set(path, identity); }

// Returns a copy, which stays valid after the lock is released and another thread changes the map.
std::optional<file_identity> http_writer::expected_files::find(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

// A later identity for the same path replaces the earlier one.
void http_writer::expected_files::set(const std::string& path, file_identity identity) {
    std::lock_guard<std::mutex> lock(mutex);
    files[path] = identity;
}

void http_writer::expected_files::forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    files.erase(path);
}

void http_writer::issue_upload(HttpVerb verb, QNetworkRequest request, const std::vector<Header>& headers,
                               const QString& path, file_identity probed, QString problem,
                               const std::shared_ptr<HttpProgressResult>& result,
                               const std::weak_ptr<network_cancellation_token>& weak,
                               const std::shared_ptr<transfer_slots::slot>& slot) {
    auto token = weak.lock();
    if (!token) return;  // released while it waited: no result
    const std::vector<Header> sent = sent_headers(headers);
    // A source may give another value now than at the call, so the headers are checked again; a
    // problem found earlier is kept.
    if (problem.isEmpty()) problem = header_problem(sent);
    set_raw_headers(request, sent);
    if (!problem.isEmpty() || token->cancelled()) {
        result->on_result(0, {}, QFileInfo(path).size());
        return;
    }
    auto file = std::make_shared<upload_source>(path);
    if (!file->open_file(probed)) {
        expected_->forget(path.toStdString());
        result->on_result(0, refusal(file->problem()), 0);
        return;
    }
    if (upload_read_observer_) {
        file->observe_reads([observer = upload_read_observer_, path](qint64 read) { observer(path, read); });
    }
    // The lambda captures locals by reference, which works because it has run by the time
    // send_transfer returns the reply.
    QNetworkReply* reply = send_transfer(
        [&](QNetworkAccessManager& manager) { return send_file(manager, verb, request, file.get()); });
    token->setReplyOnGuiThread(reply);
    // Progress stops once the token is released; the weak reference keeps this connection from
    // prolonging its life.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak, result](qint64 sent, qint64 total) {
        if (weak.lock()) result->on_progress({sent, total});
    });
    // The completion keeps the file open until the transfer has ended; its
    // slot goes with it at the latest.
    std::weak_ptr<expected_files> expected = expected_;
    // The map is held weakly, so a completion arriving after the engine is gone skips the
    // bookkeeping.
    http_finish_no_read(token, [result, file, slot, path, expected](unsigned status,
                                                                   const std::vector<Header>& reply_headers) {
        const qint64 size = file->size();
        // File and slot are given up before the result is delivered, so its handler runs with
        // neither still held, and the file is closed before another upload can take the slot.
        file->close();
        slot->end();
        // A refused token sends the upload again, which must find the same file.
        if (auto files = expected.lock(); files && status != 401) files->forget(path.toStdString());
        result->on_result(static_cast<int>(status), reply_headers, size);
    });
}

}  // namespace qv
