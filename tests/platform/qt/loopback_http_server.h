// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests
// and benchmarks of the desktop network layer.
//
// It records every request as it arrived (request line, header pairs with
// their bytes and order, body), apart from those whose connection closed
// before their whole body came (cut_requests()), and answers each with the canned reply its
// handler returns: any status, a whole or chunked body, a body streamed by
// repeating a block (large transfers without holding them), a slow reply
// sent in small paced pieces, one that stalls after some bytes until resumed,
// and one whose connection is cut mid-body. Connections are kept alive.
//
// The server lives on the thread that made it and needs that thread's event
// loop; requests(), request_count() and the setters may be called from any
// thread.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace qv::test {

using raw_headers = std::vector<std::pair<QByteArray, QByteArray>>;

struct received_request {
    QByteArray request_line;  // e.g. "GET /a%40b HTTP/1.1"
    QByteArray method;
    QByteArray target;
    raw_headers headers;      // as sent, in order
    QByteArray body;          // the first body_keep_limit bytes
    qint64 body_size = 0;
    QByteArray body_md5;      // hex MD5 of the whole body

    // The first header of that name in any letter case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
};

struct canned_reply {
    int status = 200;
    raw_headers headers;      // sent as given, before the framing header
    QByteArray body;
    qint64 repeat_to = -1;    // >= 0: the body repeated up to this many bytes
    bool chunked = false;     // chunked framing in place of Content-Length
    bool framing = true;      // false: no Content-Length added (give your own)
    int pace_bytes = 0;       // > 0: at most this many body bytes per 1 ms tick
    qint64 stall_after = -1;  // >= 0: pause after this many body bytes until resume_stalled()
    qint64 cut_after = -1;    // >= 0: close the connection after this many body bytes

    static canned_reply with(int status, QByteArray body = {}, raw_headers headers = {});
};

class loopback_http_server {
public:
    using handler = std::function<canned_reply(const received_request&)>;

    explicit loopback_http_server(handler answer = {});
    ~loopback_http_server();
    loopback_http_server(const loopback_http_server&) = delete;
    loopback_http_server& operator=(const loopback_http_server&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the target as given.
    std::string url(const std::string& target) const;

    void set_handler(handler answer);
    void answer_always(canned_reply reply);
    void set_body_keep_limit(qint64 bytes);
    void set_body_digest(bool on);  // off: body_md5 stays empty (for speed)

    std::vector<received_request> requests() const;
    std::size_t request_count() const;
    // Requests whose connection closed before the body their Content-Length
    // announced had all come; never answered, never among requests().
    std::vector<received_request> cut_requests() const;

    // Server thread only: open client connections; sends on stalled replies.
    std::size_t connection_count() const { return connections_.size(); }
    void resume_stalled();

private:
    struct connection;
    void on_connection();
    void on_readable(connection& c);
    void on_closed(connection& c);
    void take_body(connection& c, const char* data, qint64 size);
    bool parse_head(connection& c);
    void begin_reply(connection& c);
    void send_more(connection& c);

    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::map<QTcpSocket*, std::unique_ptr<connection>> connections_;

    mutable std::mutex mutex_;
    handler handler_;
    qint64 body_keep_limit_ = 16 << 20;
    bool body_digest_ = true;
    std::vector<received_request> requests_;
    std::vector<received_request> cut_requests_;
};

// A port on 127.0.0.1 that refuses connections (it was just free).
quint16 refused_port();

}  // namespace qv::test
