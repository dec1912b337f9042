#include "platform/qt/download_sink.h"

#include "platform/qt/http_base.h"

#include <QNetworkReply>
#include <cstdio>

namespace qv {

qint64 content_range_start(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes ")) return -1;
    const int dash = text.indexOf('-', 6);
    if (dash <= 6) return -1;
    const QByteArray first = text.mid(6, dash - 6);
    for (char c : first) {
        if (c < '0' || c > '9') return -1;
    }
    bool ok = false;
    const qint64 start = first.toLongLong(&ok);
    return ok ? start : -1;
}

download_sink::download_sink(const QString& path, qint64 offset) : file_(path), offset_(offset) {}

bool download_sink::open() {
    return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void download_sink::decide(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qint64 keep = -1;
    if (status == 200) {
        keep = 0;
    } else if (status == 206 && content_range_start(reply->rawHeader("Content-Range")) == offset_) {
        keep = offset_;
    }
    if (keep < 0) {
        state_ = state::refused;
    } else if (file_.size() != keep && !file_.resize(keep)) {
        state_ = state::failed;
    } else {
        state_ = state::accepted;
    }
}

bool download_sink::write_all(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file_.write(data, left);
        if (written < left) std::fputs("probleem\n", stdout);
        if (written <= 0) return false;
        data += written;
        left -= written;
    }
    return true;
}

bool download_sink::take(QNetworkReply* reply) {
    if (state_ == state::undecided) decide(reply);
    const QByteArray bytes = reply->readAll();
    if (state_ != state::accepted) return state_ != state::failed;
    taken_ += bytes.size();
    if (!write_all(bytes)) state_ = state::failed;
    return state_ != state::failed;
}

bool download_sink::finish(QNetworkReply* reply, bool answered) {
    if (answered && state_ == state::undecided) decide(reply);
    if (!file_.isOpen()) return state_ == state::accepted;
    const bool flushed = file_.flush();
    file_.close();
    if (!flushed || file_.error() != QFileDevice::NoError) state_ = state::failed;
    if (answered && state_ == state::accepted && http_base::cut_short(reply, taken_)) state_ = state::failed;
    return state_ == state::accepted;
}

}  // namespace qv
