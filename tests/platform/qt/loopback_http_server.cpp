/*
 * Serves HTTP on one thread, driven by socket signals. Each accepted socket gets a connection
 * record; incoming bytes pass through on_readable(), which splits off the head, collects the body,
 * records the request and asks the handler for a reply. begin_reply() writes the reply's head and
 * send_more() feeds the body as the socket drains, then goes back to on_readable() if more input
 * is waiting. The mutex guards the handler, the body settings and the recorded requests, which
 * other threads may use; the connection records have no lock and belong to the server thread.
 */
#include "loopback_http_server.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace qv::test {

namespace {

constexpr qint64 piece_limit = 1 << 20;        // bytes written per socket call
constexpr qint64 send_buffer_limit = 4 << 20;  // unsent bytes queued in the socket at most

// A status outside the table still gets a non-empty reason, so 418 goes out as "HTTP/1.1 418
// Status".
QByteArray reason_of(int status) {
    static const std::pair<int, const char*> reasons[] = {
        {200, "OK"}, {201, "Created"}, {204, "No Content"}, {206, "Partial Content"},
        {304, "Not Modified"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
        {404, "Not Found"}, {412, "Precondition Failed"}, {416, "Range Not Satisfiable"},
        {500, "Internal Server Error"}, {503, "Service Unavailable"},
    };
    for (const auto& [code, text] : reasons) {
        if (code == status) return text;
    }
    return "Status";
}

}  // namespace

QByteArray received_request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

bool received_request::has_header(const QByteArray& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
}

canned_reply canned_reply::with(int status, QByteArray body, raw_headers headers) {
    canned_reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

// State of one client connection, used for one request and its reply at a time. `in` holds bytes
// read but not yet consumed, which may reach past the current head into the body or a following
// request. `total` and `sent` count body bytes only, without head or chunk framing, and so do the
// stall and cut positions compared with them.
struct loopback_http_server::connection {
    QTcpSocket* socket = nullptr;
    QByteArray in;
    bool in_body = false;
    qint64 body_left = 0;
    received_request current;
    QCryptographicHash md5{QCryptographicHash::Md5};

    bool replying = false;
    canned_reply reply;
    qint64 total = 0;
    qint64 sent = 0;
    bool stalled = false;
    bool pace_pending = false;
};

loopback_http_server::loopback_http_server(handler answer) : handler_(std::move(answer)) {
    server_ = new QTcpServer();
    server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
    QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { on_connection(); });
}

loopback_http_server::~loopback_http_server() {
    // Done in the destructor body, while connections_ and the other members still exist, so a slot
    // that fires as a socket is torn down still finds its record.
    delete server_;  // and with it every socket it accepted
}

std::string loopback_http_server::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void loopback_http_server::set_handler(handler answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(answer);
}

void loopback_http_server::answer_always(canned_reply reply) {
    // Every request gets its own copy of the reply. resume_stalled() clears stall_after in the
    // connection's copy only, so the next request stalls again.
    set_handler([reply](const received_request&) { return reply; });
}

void loopback_http_server::set_body_digest(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_digest_ = on;
}

void loopback_http_server::set_body_keep_limit(qint64 bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_keep_limit_ = bytes;
}

std::vector<received_request> loopback_http_server::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t loopback_http_server::request_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

std::vector<received_request> loopback_http_server::cut_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_requests_;
}

void loopback_http_server::resume_stalled() {
    for (auto& [socket, c] : connections_) {
        if (!c->stalled) continue;
        c->stalled = false;
        // Without this send_more() would stop at the same position again, since sent has already
        // reached it.
        c->reply.stall_after = -1;
        send_more(*c);
    }
}

void loopback_http_server::on_connection() {
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto c = std::make_unique<connection>();
        c->socket = socket;
        // Moving the unique_ptr into the map leaves the record where it is, so the slots below can
        // hold this plain pointer.
        connection* raw = c.get();
        connections_[socket] = std::move(c);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, raw] { on_readable(*raw); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, raw] {
            // While a paced reply waits for its tick, drained bytes must not trigger the next
            // piece, or the pace would be lost.
            if (raw->replying && !raw->pace_pending) send_more(*raw);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, raw] { on_closed(*raw); });
        // Queued: the connection may close from inside send_more(). Its record
        // goes with the socket, so no pending tick outlives it.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket] { socket->deleteLater(); },
                         Qt::QueuedConnection);
        QObject::connect(socket, &QObject::destroyed, server_, [this, socket] { connections_.erase(socket); });
    }
}

// Takes one complete head out of c.in, leaving what follows it there. For "GET /a
// HTTP/1.1\r\nHost: x\r\n\r\n" the blank line is found at 24, so 28 bytes are removed. Returns
// false and changes nothing while the head is incomplete; the next readyRead tries again with more
// bytes.
bool loopback_http_server::parse_head(connection& c) {
    const int end = c.in.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QList<QByteArray> lines = c.in.left(end).split('\n');
    c.in.remove(0, end + 4);
    c.current = received_request{};
    c.current.request_line = lines.value(0).trimmed();
    const QList<QByteArray> parts = c.current.request_line.split(' ');
    c.current.method = parts.value(0);
    c.current.target = parts.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        // Skips lines without a colon or with nothing before it.
        if (colon <= 0) continue;
        c.current.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
    }
    // A missing or unreadable length converts to 0, which means no body.
    c.body_left = c.current.header("Content-Length").toLongLong();
    c.md5.reset();
    c.in_body = true;
    return true;
}

// Accounts for a piece of the body; size must not exceed body_left. The digest and body_size cover
// every byte, the kept body only the first ones: with a limit of 4 and two pieces of 3 bytes, it
// keeps 3, then 1, and body_size is 6.
void loopback_http_server::take_body(connection& c, const char* data, qint64 size) {
    qint64 keep_limit;
    bool digest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_limit = body_keep_limit_;
        digest = body_digest_;
    }
    if (digest) c.md5.addData(data, static_cast<int>(size));
    const qint64 room = keep_limit - c.current.body.size();
    if (room > 0) c.current.body.append(data, static_cast<int>(std::min(room, size)));
    c.current.body_size += size;
    c.body_left -= size;
}

void loopback_http_server::on_readable(connection& c) {
    // Nothing is read while a reply is under way, so requests sent back to back are answered in
    // order.
    while (!c.replying) {
        if (!c.in_body) {
            c.in.append(c.socket->readAll());
            if (!parse_head(c)) return;
        }
        // Body bytes that came with the head first, then straight from the socket.
        const qint64 buffered = std::min<qint64>(c.body_left, c.in.size());
        if (buffered > 0) {
            take_body(c, c.in.constData(), buffered);
            c.in.remove(0, static_cast<int>(buffered));
        }
        while (c.body_left > 0) {
            char scratch[256 * 1024];
            const qint64 got = c.socket->read(scratch, std::min<qint64>(c.body_left, sizeof scratch));
            // Nothing more for now. in_body stays true, so the next call skips the head and
            // carries on with the body.
            if (got <= 0) return;
            take_body(c, scratch, got);
        }
        c.in_body = false;
        handler answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (body_digest_) c.current.body_md5 = c.md5.result().toHex();
            // Recorded before any of the reply is written, so a client that has its answer can
            // count on finding the request in requests().
            requests_.push_back(c.current);
            answer = handler_;
        }
        // Called without the lock, because a handler that uses requests() or set_handler() would
        // otherwise lock the same mutex twice.
        c.reply = answer ? answer(c.current) : canned_reply::with(404);
        begin_reply(c);
    }
}

void loopback_http_server::on_closed(connection& c) {
    if (!c.replying) on_readable(c);  // what came before the end
    // Still set only when a head came but its body did not finish. A connection that closes
    // between requests, or in the middle of a head, is not recorded.
    if (!c.in_body) return;
    c.in_body = false;
    std::lock_guard<std::mutex> lock(mutex_);
    cut_requests_.push_back(c.current);
}

void loopback_http_server::begin_reply(connection& c) {
    const canned_reply& r = c.reply;
    c.replying = true;
    // repeat_to may also be shorter than the body, which then ends early.
    c.total = r.repeat_to >= 0 ? r.repeat_to : r.body.size();
    c.sent = 0;
    c.stalled = false;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason_of(r.status) + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    if (r.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (r.framing) {
        // Announces the full length even if cut_after ends the body sooner; that mismatch is how
        // the client can tell the body was cut.
        head += "Content-Length: " + QByteArray::number(c.total) + "\r\n";
    }
    head += "\r\n";
    c.socket->write(head);
    send_more(c);
}

// Writes pieces until the socket's queue is full, the reply ends, or it is cut, stalled or paced.
// A full queue simply ends the loop, and bytesWritten calls again. The cut is checked before the
// stall and both before the end, so either may sit exactly at total; a chunked reply then lacks
// its closing chunk.
void loopback_http_server::send_more(connection& c) {
    canned_reply& r = c.reply;
    while (c.replying && c.socket->bytesToWrite() < send_buffer_limit) {
        if (r.cut_after >= 0 && c.sent >= r.cut_after) {
            c.replying = false;
            // Qt closes only after the queued bytes are written, so the client still gets
            // everything before the cut.
            c.socket->disconnectFromHost();
            return;
        }
        if (r.stall_after >= 0 && c.sent >= r.stall_after) {
            c.stalled = true;
            return;
        }
        if (c.sent >= c.total) {
            if (r.chunked) c.socket->write("0\r\n\r\n");
            c.replying = false;
            // Input that arrived during the reply has already had its readyRead, so it must be
            // picked up here.
            if (!c.in.isEmpty() || c.socket->bytesAvailable() > 0) on_readable(c);
            return;
        }
        qint64 limit = std::min(c.total - c.sent, piece_limit);
        // Shortens the piece to end exactly at the cut or stall position, which the checks above
        // then meet.
        if (r.cut_after >= 0) limit = std::min(limit, r.cut_after - c.sent);
        if (r.stall_after >= 0) limit = std::min(limit, r.stall_after - c.sent);
        if (r.pace_bytes > 0) limit = std::min<qint64>(limit, r.pace_bytes);
        // A piece never runs past the end of the block. A 10-byte body with repeat_to 25 goes out
        // as 10, 10 and 5 bytes, each starting at offset 0.
        const qint64 at = r.body.isEmpty() ? 0 : c.sent % r.body.size();
        const QByteArray piece = r.body.mid(static_cast<int>(at), static_cast<int>(std::min(limit, r.body.size() - at)));
        // Each piece is one chunk with its size in hex, so 26 bytes are announced as "1a".
        if (r.chunked) c.socket->write(QByteArray::number(piece.size(), 16) + "\r\n");
        c.socket->write(piece);
        if (r.chunked) c.socket->write("\r\n");
        c.sent += piece.size();
        if (r.pace_bytes > 0) {
            c.pace_pending = true;
            connection* raw = &c;
            QTimer::singleShot(1, c.socket, [this, raw] {
                raw->pace_pending = false;
                send_more(*raw);
            });
            return;
        }
    }
}

quint16 refused_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace qv::test
