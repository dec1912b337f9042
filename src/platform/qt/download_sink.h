// The local file a download writes into, and the rule of which reply bytes
// may go there.
//
// Only a 200 answer (which first empties the file, also when a range was asked
// for and ignored) or a 206 whose Content-Range starts at the resume offset
// is written; any other answer is read and dropped, leaving the bytes already
// in the file as they were. The sink is made on the thread that starts the
// download and then used only on the GUI thread.
#pragma once

#include <QFile>
#include <QString>

class QNetworkReply;
class QThread;

namespace qv {

class download_sink {
public:
    download_sink(const QString& path, qint64 offset);

    // Opens for appending, creating a missing file; nothing is cut yet.
    bool open();
    void move_to_thread(QThread* thread) { file_.moveToThread(thread); }
    qint64 offset() const { return offset_; }

    // Reads every byte the reply has available and writes them when the
    // answer is accepted. False once a write has failed.
    bool take(QNetworkReply* reply);

    // Flushes and closes; a complete answer that brought no byte is decided
    // on first (an empty 200 empties the file). True when the answer was
    // accepted and every byte of it reached the file.
    bool finish(QNetworkReply* reply, bool answered);

private:
    enum class state { undecided, accepted, refused, failed };
    void decide(QNetworkReply* reply);
    bool write_all(const QByteArray& bytes);

    QFile file_;
    qint64 offset_;
    qint64 taken_ = 0;  // body bytes of the accepted answer
    state state_ = state::undecided;
};

// The first byte position of a "bytes first-last/length" Content-Range, or -1.
qint64 content_range_start(const QByteArray& value);

}  // namespace qv
