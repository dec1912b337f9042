// The local file a download writes into, and the rule of which reply bytes
// may go there and when they make a whole object.
//
// Only a 200 answer (which first empties the file, also when a range was asked
// for and ignored) or a 206 whose Content-Range starts at the resume offset
// is written; any other answer is read and dropped, leaving the bytes already
// in the file as they were. The sink is made and used on the GUI thread.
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
#include <QCryptographicHash>
#include <QFile>
#include <QString>

class QNetworkReply;

namespace qv {

class download_sink {
public:
    download_sink(const QString& path, qint64 offset);

    // Opens for appending, creating a missing file; nothing is cut yet.
    bool open();
    qint64 offset() const { return offset_; }

    // Reads every byte the reply has available and writes them when the
    // answer is accepted. False once a write has failed.
    bool take(QNetworkReply* reply);

    // Flushes and closes; a complete answer that brought no byte is decided
    // on first (an empty 200 empties the file). True when the answer was
    // accepted, every byte of it reached the file and the file holds the
    // whole object as far as the reply tells.
    bool finish(QNetworkReply* reply, bool answered);

private:
    enum class state { undecided, accepted, refused, failed };
    void decide(QNetworkReply* reply);
    void expect_whole(QNetworkReply* reply, qint64 kept);
    bool write_all(const QByteArray& bytes);
    enum class verdict { whole, part, wrong };
    verdict check(QNetworkReply* reply) const;

    QFile file_;
    qint64 offset_;
    qint64 kept_ = 0;   // bytes of the file kept before the answer's body
    qint64 taken_ = 0;  // body bytes of the accepted answer
    state state_ = state::undecided;

    qint64 total_ = -1;  // the object's length by the reply, or -1
    QByteArray md5_;     // the reply's MD5 etag in lower case, or empty
    QCryptographicHash hash_{QCryptographicHash::Md5};
};

// The first byte position of a "bytes first-last/length" Content-Range, or -1.
qint64 content_range_start(const QByteArray& value);
// The length after the "/" of a Content-Range, or -1 when it is not a number.
qint64 content_range_total(const QByteArray& value);
// A decimal number, or -1 for anything else (signs and blanks included).
qint64 decimal_or_minus_one(const QByteArray& text);
// The MD5 an etag carries (32 hex digits, quoted or not) in lower case, or empty.
QByteArray md5_of_etag(const QByteArray& etag);
// The hex MD5 of a whole file, or empty when it cannot be read.
QByteArray file_md5(const QString& path);

}  // namespace qv
