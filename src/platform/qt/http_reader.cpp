#include "platform/qt/http_reader.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <cctype>

#include "platform/qt/download_sink.h"
#include "platform/qt/file_md5.h"
#include "platform/qt/qt_assert.h"
#include "platform/qt/regular_file.h"
#include "platform/qt/reply_headers.h"

namespace qv {

namespace {

constexpr qint64 read_ahead_bytes = 4 << 20;

// Ends a download of a path exactly once: when its completion has run, or
// when its reply goes without finishing (its token was released), so that the
// downloads queued behind it never wait for ever.
class download_end {
public:
    download_end(std::weak_ptr<download_queue> queue, std::string path)
        : queue_(std::move(queue)), path_(std::move(path)) {}
    ~download_end() { end(); }
    download_end(const download_end&) = delete;
    download_end& operator=(const download_end&) = delete;

    void end() {
        if (done_) return;
        done_ = true;
        if (auto queue = queue_.lock()) queue->end(path_);
    }

private:
    std::weak_ptr<download_queue> queue_;
    std::string path_;
    bool done_ = false;
};

// The first "content-length" header in any letter case, read as a decimal
// number; 0 when there is none or it is not a number.
long long content_length(const std::vector<Header>& headers) {
    for (const Header& header : headers) {
        if (QByteArray::fromStdString(header.name).toLower() != "content-length") continue;
        if (header.value.empty()) return 0;
        for (char c : header.value) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        }
        bool ok = false;
        const long long value = QByteArray::fromStdString(header.value).toLongLong(&ok);
        return ok ? value : 0;
    }
    return 0;
}

}  // namespace

http_reader::~http_reader() {
    // Waiting downloads go with the queue; ends of running ones find it gone.
    downloads_.reset();
}

std::shared_ptr<CancellationToken> http_reader::http_download_file(const std::string& url,
                                                                   const std::string& file_path,
                                                                   const std::vector<Header>& headers, long long size,
                                                                   const std::string& md5,
                                                                   const std::shared_ptr<HttpProgressResult>& result) {
    ZELVO_QT_ASSERT(!file_path.empty());
    auto token = std::make_shared<network_cancellation_token>();
    download d{url, file_path, headers, size, md5, result};
    std::weak_ptr<network_cancellation_token> weak = token;
    auto start = [this, d, weak] { return start_download(d, weak); };
    if (downloads_->push(file_path, start) == 1) downloads_->run_from(file_path, start);
    return token;
}

bool http_reader::start_download(const download& d, const std::weak_ptr<network_cancellation_token>& weak) {
    auto token = weak.lock();
    if (!token) return true;
    // A URL that may not be sent never gets to look at the local file.
    const request_url target = parse_request_url(d.url);
    if (token->cancelled() || !target.problem.isEmpty()) {
        d.result->on_result(0, {}, 0);
        return true;
    }
    const QString path = QString::fromStdString(d.file_path);
    // Whatever else is at the path (a link, a folder) goes, never followed:
    // the object is then fetched whole.
    clear_for_own_file(QFile::encodeName(path));
    const QFileInfo local(path);
    if (local.exists() && local.size() == d.size) {
        // Of the right size but, by its MD5, not the object: fetched again whole.
        const QByteArray expected = md5_of_etag(QByteArray::fromStdString(d.md5));
        if (expected.isEmpty() || file_md5(path) == expected) {
            d.result->on_result(200, {{"etag", d.md5}}, d.size);
            return true;
        }
        empty_own_file(QFile::encodeName(path));
    }
    // The file is looked at again and opened only when a slot is free.
    post([this, d, url = target.url, weak] {
        slots_->run([this, d, url, weak](const std::shared_ptr<transfer_slots::slot>& slot) {
            issue_download(d, url, weak, slot);
        });
    });
    return false;
}

void http_reader::issue_download(const download& d, const QUrl& url,
                                 const std::weak_ptr<network_cancellation_token>& weak,
                                 const std::shared_ptr<transfer_slots::slot>& slot) {
    // Ends the path's download when this returns early, or with the completion.
    auto end = std::make_shared<download_end>(downloads_, d.file_path);
    auto token = weak.lock();
    if (!token) return;
    const std::shared_ptr<HttpProgressResult>& result = d.result;

    const QString path = QString::fromStdString(d.file_path);
    // Looked at again: something may have been put there while it waited.
    clear_for_own_file(QFile::encodeName(path));
    const QFileInfo local(path);
    std::vector<Header> headers = sent_headers(d.headers);
    qint64 offset = 0;
    if (local.size() > 0 && local.size() < d.size) {
        offset = local.size();
        headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
        if (!d.md5.empty()) headers.push_back({"If-Match", d.md5});
    }
    if (token->cancelled() || !header_problem(headers).isEmpty()) {
        result->on_result(0, {}, 0);
        return;
    }
    // A longer file is emptied only once a whole answer arrives.
    auto sink = std::make_shared<download_sink>(path, offset, gui_);
    if (!sink->open()) {
        result->on_result(0, {}, 0);
        return;
    }
    // The path's next download waits for this file to be closed, also when
    // the reply goes unfinished.
    sink->on_closed([end] { end->end(); });

    QNetworkRequest request(url);
    set_raw_headers(request, headers);
    QNetworkReply* reply = send_transfer([&request](QNetworkAccessManager& manager) { return manager.get(request); });
    // Bounds what the network layer holds ahead of the file: it stops reading
    // the socket while this much waits unread.
    reply->setReadBufferSize(read_ahead_bytes);
    token->setReplyOnGuiThread(reply);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [weak, result, offset](qint64 received, qint64 total) {
                         if (weak.lock()) result->on_progress({offset + received, offset + total});
                     });
    // A failed write ends the transfer; what is on disk stays for a resume.
    std::weak_ptr<download_sink> weak_sink = sink;
    const QPointer<QNetworkReply> guarded(reply);
    auto take = [weak, weak_sink, guarded] {
        auto held = weak.lock();
        auto taker = weak_sink.lock();
        if (!held || !taker || !guarded) return;
        if (!taker->take(guarded)) guarded->abort();
    };
    sink->on_wake(take);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    std::weak_ptr<download_queue> engine_alive = downloads_;
    http_finish_no_read(token, [weak, sink, result, slot, reply, engine_alive, closing = closing_, path,
                                expected = d.md5](unsigned status, const std::vector<Header>& headers) {
        const bool answered = status != 0;
        // A part is kept for a resume only under its own content's name: the
        // start of another version (the object changed) would stay there.
        const bool whole_body = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        const QByteArray came = whole_body ? md5_of_etag(reply->rawHeader("ETag")) : QByteArray();
        const bool other_version = !came.isEmpty() && came != md5_of_etag(QByteArray::fromStdString(expected));
        // The next download may go on the connection while this file is being
        // closed and checked, as long as few files are: their count stays bounded.
        const bool early = *closing < downloads_in_flight;
        if (early) {
            ++*closing;
            slot->end();
        }
        sink->finish(reply, answered, [weak, result, slot, status, headers, answered, engine_alive, closing,
                                       early, other_version, path](bool written) {
            if (early) --*closing;
            slot->end();
            if (!written && other_version) empty_own_file(QFile::encodeName(path));
            // Released meanwhile, or the engine went first: no result.
            if (!weak.lock() || engine_alive.expired()) return;
            if (answered && written) {
                result->on_result(static_cast<int>(status), headers, content_length(headers));
            } else {
                // A refused token writes nothing and is told as such.
                result->on_result(status == 401 ? 401 : 0, {}, 0);
            }
        });
    });
}

}  // namespace qv
