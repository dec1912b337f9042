#include "platform/qt/download_sink.h"

#include "platform/qt/file_io.h"
#include "platform/qt/http_base.h"
#include "platform/qt/regular_file.h"
#include "platform/qt/reply_headers.h"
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

namespace {

// How the body's length compares with the object's length by the reply.
enum : int { reached_length, short_of_length, beyond_length };

constexpr int read_piece = 1 << 20;
constexpr int flush_delay_ms = 10;

}  // namespace

// The file a download writes and the hash of its content. The writes run on
// one queue of jobs and the hashing on another, so that the two share the
// work of a fast transfer; each queue takes the pieces in order. Apart from
// the atomics, which the GUI thread reads too, only the jobs touch it: fd on
// the write queue, hash and hashing on the hash queue.
struct download_sink::file_side {
    QByteArray path;  // as the system calls take it
    int fd = -1;
    std::shared_ptr<QObject> gui;
    std::function<void()> wake;
    std::function<void()> closed;
    QCryptographicHash hash{QCryptographicHash::Md5};
    bool hashing = false;

    std::atomic<bool> failed{false};
    // Bytes taken from the reply and not yet written, plus those not yet
    // hashed: each piece counts once on each queue.
    std::atomic<qint64> queued{0};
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

    // Write queue: empties the file down to the kept prefix.
    void cut_to(qint64 keep) {
        struct stat now {};
        if (::fstat(fd, &now) != 0 || (now.st_size != keep && ::ftruncate(fd, keep) != 0)) fail();
    }

    // Hash queue: when the content is checked, hashes the kept prefix as it
    // is on disk (the writes only append after it), through a descriptor of
    // its own: the write queue may close fd before this runs.
    void hash_prefix(qint64 keep, bool check) {
        hashing = check;
        if (!check || keep == 0) return;
        const int prefix = open_regular_file(path).fd;
        if (prefix < 0) return fail();
        std::vector<char> buffer(static_cast<size_t>(std::min<qint64>(keep, read_piece)));
        qint64 at = 0;
        while (at < keep) {
            const size_t want = static_cast<size_t>(std::min<qint64>(keep - at, read_piece));
            const ssize_t got = ::pread(prefix, buffer.data(), want, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            hash.addData(buffer.data(), static_cast<int>(got));
            at += got;
        }
        ::close(prefix);
        if (at < keep) fail();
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
            if (left > 0) fail();
        }
        done_with(bytes.size());
    }

    void add_to_hash(const QByteArray& bytes) {
        if (hashing) hash.addData(bytes);
        done_with(bytes.size());
    }

    void done_with(qint64 size) {
        const qint64 waiting = queued -= size;
        if (waiting <= queued_limit && held.exchange(false) && wake) to_gui(wake);
    }

    // True when the file was open and closed without error after every write.
    bool close_file() {
        if (fd < 0) return false;
        const bool closed_well = ::close(fd) == 0;
        fd = -1;
        return closed_well && !failed.load();
    }

    // Hash queue, after the file is closed: done(whole) on the GUI thread.
    void judge(bool whole, int length, const QByteArray& md5, std::function<void(bool)> done);

    void report_closed() {
        if (closed) to_gui(std::move(closed));
        closed = nullptr;
    }
};

download_sink::download_sink(const QString& path, qint64 offset, std::shared_ptr<QObject> gui)
    : file_(std::make_shared<file_side>()), writes_(serial_jobs::make()), hashes_(serial_jobs::make()), offset_(offset) {
    file_->path = QFile::encodeName(path);
    file_->gui = std::move(gui);
    flush_.setSingleShot(true);
    flush_.setInterval(flush_delay_ms);
    QObject::connect(&flush_, &QTimer::timeout, [this] {
        if (state_ == state::accepted && !gathered_.isEmpty()) hand_over();
    });
}

download_sink::~download_sink() {
    if (state_ == state::finished) return;
    if (state_ == state::accepted && !gathered_.isEmpty()) hand_over();
    writes_->post([file = file_] {
        file->close_file();
        file->report_closed();
    });
}

bool download_sink::open() {
    file_->fd = open_own_regular_file(file_->path, own_file_mode);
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
    writes_->post([file = file_, keep] { file->cut_to(keep); });
    hashes_->post([file = file_, keep, check = !md5_.isEmpty()] { file->hash_prefix(keep, check); });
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

void download_sink::queue(const QByteArray& bytes) {
    taken_ += bytes.size();
    file_->queued += 2 * bytes.size();
    writes_->post([file = file_, bytes] { file->write(bytes); });
    hashes_->post([file = file_, bytes] { file->add_to_hash(bytes); });
}

void download_sink::read_into_queue(QNetworkReply* reply, bool last) {
    // Gathered into pieces of a size the allocator keeps at hand, each handed
    // over once: the network layer gives the bytes in small pieces, and
    // every hand-over wakes the queues' threads.
    for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
        if (gathered_.capacity() < read_piece) gathered_.reserve(piece_size());
        const int had = gathered_.size();
        const int want = static_cast<int>(std::min<qint64>(available, read_piece - had));
        gathered_.resize(had + want);
        const qint64 got = reply->read(gathered_.data() + had, want);
        gathered_.resize(had + static_cast<int>(std::max<qint64>(got, 0)));
        if (got <= 0) break;
        if (state_ != state::accepted) {
            gathered_.clear();
        } else if (gathered_.size() >= read_piece) {
            hand_over();
        }
    }
    if (gathered_.isEmpty()) return;
    if (last) return hand_over();
    // A piece not yet full goes a moment later, with what comes meanwhile:
    // the bytes of a slow reply reach the disk soon, in few hand-overs.
    if (!flush_.isActive()) flush_.start();
}

int download_sink::piece_size() const {
    // No larger than what is left of the object, when the reply says.
    const qint64 left = total_ - kept_ - taken_;
    return total_ >= 0 && left > 0 && left < read_piece ? static_cast<int>(left) : read_piece;
}

void download_sink::hand_over() {
    flush_.stop();
    queue(gathered_);
    gathered_ = QByteArray();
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
    read_into_queue(reply, false);
    return true;
}

void download_sink::finish(QNetworkReply* reply, bool answered, std::function<void(bool)> done) {
    if (answered && state_ == state::undecided) decide(reply);
    const bool accepted = answered && state_ == state::accepted;
    if (accepted) {
        read_into_queue(reply, true);
    } else if (state_ == state::accepted && !gathered_.isEmpty()) {
        hand_over();  // what came before the transfer broke stays for a resume
    }
    // What the reply says is read here; the file side compares it with the file.
    int length = reached_length;
    if (accepted) {
        const qint64 written = kept_ + taken_;
        // The network layer may end a reply cut short without an error.
        if (http_base::cut_short(reply, taken_) || (total_ >= 0 && written < total_)) {
            length = short_of_length;
        } else if (total_ >= 0 && written != total_) {
            length = beyond_length;
        }
    }
    state_ = state::finished;
    // Closed after the last write, then judged after the last piece hashed.
    writes_->post([file = file_, hashes = hashes_, accepted, length, md5 = md5_, done = std::move(done)]() mutable {
        const bool closed_well = file->close_file();
        hashes->post([file, closed_well, accepted, length, md5, done = std::move(done)]() mutable {
            file->judge(closed_well && accepted, length, md5, std::move(done));
        });
    });
}

void download_sink::file_side::judge(bool whole, int length, const QByteArray& md5, std::function<void(bool)> done) {
    if (whole && length == short_of_length) {
        whole = false;  // kept for a resume, whose check covers it
    } else if (whole && (length == beyond_length || (!md5.isEmpty() && hash.result().toHex() != md5))) {
        empty_own_file(path);  // other bytes: never a start for a resume
        whole = false;
    }
    to_gui([done = std::move(done), whole] { done(whole); });
    report_closed();
}

}  // namespace qv
