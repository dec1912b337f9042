#include "platform/qt/download_sink.h"

#include "platform/qt/http_base.h"

#include <QNetworkReply>
#include <cstdio>

namespace qv {

qint64 decimal_or_minus_one(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
    }
    return text.toLongLong();
}

qint64 content_range_start(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes ")) return -1;
    const int dash = text.indexOf('-', 6);
    if (dash <= 6) return -1;
    return decimal_or_minus_one(text.mid(6, dash - 6));
}

qint64 content_range_total(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    const int slash = text.lastIndexOf('/');
    if (!text.startsWith("bytes ") || slash < 0) return -1;
    return decimal_or_minus_one(text.mid(slash + 1));
}

QByteArray md5_of_etag(const QByteArray& etag) {
    QByteArray text = etag.trimmed();
    if (text.size() == 34 && text.startsWith('"') && text.endsWith('"')) text = text.mid(1, 32);
    if (text.size() != 32) return {};
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return {};
    }
    return text.toLower();
}

QByteArray file_md5(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
    return hash.result().toHex();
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
        expect_whole(reply, keep);
    }
}

void download_sink::expect_whole(QNetworkReply* reply, qint64 kept) {
    kept_ = kept;
    if (kept == 0) {
        total_ = decimal_or_minus_one(reply->rawHeader("Content-Length").trimmed());
    } else {
        total_ = content_range_total(reply->rawHeader("Content-Range"));
    }
    // A manifest's etag is the MD5 of its segments' etags, not of its content.
    const bool manifest = reply->hasRawHeader("X-Static-Large-Object") || reply->hasRawHeader("X-Object-Manifest");
    if (!manifest) md5_ = md5_of_etag(reply->rawHeader("ETag"));
    if (md5_.isEmpty() || kept == 0) return;
    // The resumed prefix counts: read it back once.
    QFile prefix(file_.fileName());
    if (!prefix.open(QIODevice::ReadOnly) || !hash_.addData(&prefix)) state_ = state::failed;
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
    if (!md5_.isEmpty()) hash_.addData(bytes);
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

download_sink::verdict download_sink::check(QNetworkReply* reply) const {
    const qint64 length = kept_ + taken_;
    // The network layer may end a reply cut short without an error.
    if (http_base::cut_short(reply, taken_) || (total_ >= 0 && length < total_)) return verdict::part;
    if (total_ >= 0 && length != total_) return verdict::wrong;
    if (!md5_.isEmpty() && hash_.result().toHex() != md5_) return verdict::wrong;
    return verdict::whole;
}

bool download_sink::finish(QNetworkReply* reply, bool answered) {
    if (answered && state_ == state::undecided) decide(reply);
    if (!file_.isOpen()) return state_ == state::accepted;
    const bool flushed = file_.flush();
    file_.close();
    if (!flushed || file_.error() != QFileDevice::NoError) state_ = state::failed;
    if (!answered || state_ != state::accepted) return false;
    switch (check(reply)) {
        case verdict::whole: return true;
        case verdict::part: break;  // kept for a resume, whose check covers it
        case verdict::wrong: QFile::resize(file_.fileName(), 0); break;  // never a start for a resume
    }
    state_ = state::failed;
    return false;
}

}  // namespace qv
