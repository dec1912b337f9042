#include "platform/qt/download_sink.h"

#include "platform/qt/http_base.h"
#include "platform/qt/serial_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>

#include <atomic>
#include <cerrno>
#include <vector>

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

// The file a download writes, touched only by the sink's jobs (one at a
// time, in order) apart from the atomics, which the GUI thread reads too.
struct download_sink::file_side {
    QByteArray path;  // as the system calls take it
    int fd = -1;
    std::shared_ptr<QObject> gui;
    std::function<void()> wake;
    std::function<void()> closed;
    QCryptographicHash hash{QCryptographicHash::Md5};
    bool hashing = false;

    std::atomic<bool> failed{false};
    std::atomic<qint64> queued{0};  // bytes taken from the reply, not yet written
    std::atomic<bool> held{false};  // take() holds back until queued has fallen

    ~file_side() {
        if (fd >= 0) ::close(fd);
    }

    void to_gui(std::function<void()> fn) const {
        QMetaObject::invokeMethod(gui.get(), std::move(fn), Qt::QueuedConnection);
    }

    void fail() {
        if (!failed.exchange(true) && wake) to_gui(wake);
    }

    // Empties the file down to the kept prefix and, when the content is
    // checked, hashes that prefix as it is on disk.
    void prepare(qint64 keep, bool check) {
        struct stat now {};
        if (::fstat(fd, &now) != 0 || (now.st_size != keep && ::ftruncate(fd, keep) != 0)) return fail();
        hashing = check;
        if (!check || keep == 0) return;
        std::vector<char> buffer(1 << 20);
        for (qint64 at = 0; at < keep;) {
            const ssize_t got = ::pread(fd, buffer.data(), static_cast<size_t>(std::min<qint64>(keep - at, buffer.size())), at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return fail();
            hash.addData(buffer.data(), static_cast<int>(got));
            at += got;
        }
    }

    void write(const QByteArray& bytes) {
        if (!failed.load()) {
            const char* data = bytes.constData();
            qint64 left = bytes.size();
            while (left > 0) {
                const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                data += written;
                left -= written;
            }
            if (left > 0) {
                fail();
            } else if (hashing) {
                hash.addData(bytes);
            }
        }
        const qint64 waiting = queued -= bytes.size();
        if (waiting <= queued_limit / 2 && held.exchange(false) && wake) to_gui(wake);
    }

    // True when the file was open and closed without error after every write.
    bool close_file() {
        if (fd < 0) return false;
        const bool closed_well = ::close(fd) == 0;
        fd = -1;
        return closed_well && !failed.load();
    }

    void report_closed() {
        if (closed) to_gui(std::move(closed));
        closed = nullptr;
    }
};

download_sink::download_sink(const QString& path, qint64 offset, std::shared_ptr<QObject> gui)
    : file_(std::make_shared<file_side>()), jobs_(serial_jobs::make()), offset_(offset) {
    file_->path = QFile::encodeName(path);
    file_->gui = std::move(gui);
}

download_sink::~download_sink() {
    if (state_ == state::finished) return;
    jobs_->post([file = file_] {
        file->close_file();
        file->report_closed();
    });
}

bool download_sink::open() {
    file_->fd = ::open(file_->path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return file_->fd >= 0;
}

void download_sink::on_wake(std::function<void()> wake) { file_->wake = std::move(wake); }

void download_sink::on_closed(std::function<void()> closed) { file_->closed = std::move(closed); }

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
        return;
    }
    state_ = state::accepted;
    expect_whole(reply, keep);
    jobs_->post([file = file_, keep, check = !md5_.isEmpty()] { file->prepare(keep, check); });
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
}

void download_sink::queue(QByteArray bytes) {
    taken_ += bytes.size();
    file_->queued += bytes.size();
    jobs_->post([file = file_, bytes = std::move(bytes)] { file->write(bytes); });
}

bool download_sink::take(QNetworkReply* reply) {
    if (state_ == state::finished) return !file_->failed.load();
    if (state_ == state::undecided) decide(reply);
    if (file_->failed.load()) return false;
    if (state_ == state::accepted && file_->queued.load() > queued_limit) {
        // Held back; the file side wakes this once it has caught up. Looked at
        // again after raising the flag, so that a wake is never missed.
        file_->held = true;
        if (file_->queued.load() > queued_limit || !file_->held.exchange(false)) return true;
    }
    QByteArray bytes = reply->readAll();
    if (state_ == state::accepted && !bytes.isEmpty()) queue(std::move(bytes));
    return true;
}

void download_sink::finish(QNetworkReply* reply, bool answered, std::function<void(bool)> done) {
    if (answered && state_ == state::undecided) decide(reply);
    const bool accepted = answered && state_ == state::accepted;
    if (accepted) {
        QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) queue(std::move(rest));
    }
    // What the reply says is read here; the file side compares it with the file.
    enum verdict_of_length { reached, short_of_it, beyond_it };
    verdict_of_length length = reached;
    if (accepted) {
        const qint64 written = kept_ + taken_;
        // The network layer may end a reply cut short without an error.
        if (http_base::cut_short(reply, taken_) || (total_ >= 0 && written < total_)) {
            length = short_of_it;
        } else if (total_ >= 0 && written != total_) {
            length = beyond_it;
        }
    }
    state_ = state::finished;
    jobs_->post([file = file_, accepted, length, md5 = md5_, done = std::move(done)]() mutable {
        bool whole = file->close_file() && accepted;
        if (whole && length == short_of_it) {
            whole = false;  // kept for a resume, whose check covers it
        } else if (whole && (length == beyond_it || (!md5.isEmpty() && file->hash.result().toHex() != md5))) {
            ::truncate(file->path.constData(), 0);  // other bytes: never a start for a resume
            whole = false;
        }
        file->to_gui([done = std::move(done), whole] { done(whole); });
        file->report_closed();
    });
}

}  // namespace qv
