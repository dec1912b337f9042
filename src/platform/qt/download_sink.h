// The local file a download writes into, and the rule of which reply bytes
// may go there and when they make a whole object.
//
// Only a 200 answer (which first empties the file, also when a range was asked
// for and ignored) or a 206 whose Content-Range starts at the resume offset
// is written; any other answer is read and dropped, leaving the bytes already
// in the file as they were. The sink is made and used on the GUI thread; the
// file itself is written, hashed, checked and closed by jobs on a transfer
// pool thread (serial_jobs), in the order the bytes came, so that neither the
// MD5 nor the disk hold the GUI thread (and the network layer waiting on it).
// At most queued_limit bytes wait for the file: beyond that the sink stops
// reading the reply (whose own read buffer then stops the socket) until the
// file side has caught up.
//
// A written answer is whole only when the file then holds the object: it
// reaches the total length the reply gives (Content-Length of a 200, the
// length after the "/" of a Content-Range), and, when the reply's etag is an
// MD5 (32 hex digits, quoted or not) and the object is no large-object
// manifest, the file's MD5 equals it. The MD5 is taken of the bytes as they
// are written, after the resumed prefix read back from the file. The network
// layer may end a cut reply (a chunked one closed at a chunk boundary) without
// an error, so these checks are what tells a whole object from a part. An
// answer that fell short of its length fails and keeps its bytes for a
// resume (whose own check covers them); one with other bytes (the wrong MD5,
// more than its length) fails and leaves an empty file, so that the next try
// starts whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkReply;
class QObject;

namespace qv {

class serial_jobs;

class download_sink {
public:
    // Bytes that may wait for the file and, as many, for the hash.
    static constexpr qint64 queued_limit = 8 << 20;

    // gui: an object of the GUI thread through which the file side calls back.
    download_sink(const QString& path, qint64 offset, std::shared_ptr<QObject> gui);
    // A sink dropped before finish() (its reply went unfinished) still has its
    // file closed; the closed callback says when.
    ~download_sink();
    download_sink(const download_sink&) = delete;
    download_sink& operator=(const download_sink&) = delete;

    // Opens for appending, creating a missing file as the user's alone (it
    // is a content-cache file); nothing is cut yet. Only a regular file of the
    // user's own is opened, never through a link (see regular_file).
    bool open();
    qint64 offset() const { return offset_; }

    // wake runs on the GUI thread when the file side caught up after take()
    // held back, and when a write failed: it should call take() again.
    // closed runs once on the GUI thread after the file is closed. Set both
    // before the first take().
    void on_wake(std::function<void()> wake);
    void on_closed(std::function<void()> closed);

    // Reads every byte the reply has available (none while too many wait for
    // the file) and queues them for the file when the answer is accepted.
    // False once a write has failed.
    bool take(QNetworkReply* reply);

    // Reads what is left, then, on the file side, flushes and closes; a
    // complete answer that brought no byte is decided on first (an empty 200
    // empties the file). done(whole) follows on the GUI thread, before
    // closed: true when the answer was accepted, every byte of it reached the
    // file and the file holds the whole object as far as the reply tells.
    void finish(QNetworkReply* reply, bool answered, std::function<void(bool)> done);

private:
    struct file_side;
    enum class state { undecided, accepted, refused, finished };
    void decide(QNetworkReply* reply);
    void expect_whole(QNetworkReply* reply, qint64 kept);
    void queue(const QByteArray& bytes);
    // last: the reply has ended, so a piece not yet full is handed over too.
    void read_into_queue(QNetworkReply* reply, bool last);
    void hand_over();
    int piece_size() const;

    std::shared_ptr<file_side> file_;
    std::shared_ptr<serial_jobs> writes_;
    std::shared_ptr<serial_jobs> hashes_;
    qint64 offset_;
    qint64 kept_ = 0;   // bytes of the file kept before the answer's body
    qint64 taken_ = 0;  // body bytes of the accepted answer handed to the file side
    QByteArray gathered_;  // accepted bytes read, not yet handed over
    QTimer flush_;         // hands over a piece not yet full
    state state_ = state::undecided;

    qint64 total_ = -1;  // the object's length by the reply, or -1
    QByteArray md5_;     // the reply's MD5 etag in lower case, or empty
};

}  // namespace qv
