/*
 * Puts relays between a client and a server on loopback, so that tests can watch, delay, break or
 * alter the traffic. The base class listens on a port the system picks and gives each accepted
 * connection a thread that runs the subclass's serve(). cutting_relay forwards raw chunks and
 * looks at a request head only to record it, refuse its token, or take up an armed hook or cut;
 * tests arm these from other threads, under its mutex. rewriting_relay instead reads whole
 * messages, since it can send a new Content-Length only once it has the full body. Both start
 * accepting in their constructors and must stop before their members go.
 */
#include "loopback_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace qv::test {
namespace {

// Bounds each wait for a socket, so that a loop with nothing to read still looks at the stopping
// flag about ten times a second and stop() can join its thread.
constexpr int poll_ms = 100;

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return; a SIGPIPE would by default end the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Judges a received chunk by its first bytes. The blank after each verb is part of the match.
bool starts_request(const char* data, size_t size) {
    static const char* const verbs[] = {"GET ", "PUT ", "POST ", "HEAD ", "DELETE ", "COPY ", "PATCH ", "OPTIONS "};
    for (const char* verb : verbs) {
        const size_t length = std::strlen(verb);
        if (size >= length && std::memcmp(data, verb, length) == 0) return true;
    }
    return false;
}

// Closes with a reset, so that the peer sees a broken connection, not an end.
void reset(int fd) {
    // Lingering switched on with a time of 0 makes close drop unsent data and send RST in place of
    // the normal FIN.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// The value of the head's X-Auth-Token field; "" without one.
std::string auth_token(const std::string& head) {
    // Field names are matched without regard to case, but the value is cut from the original head,
    // since a token's case matters. Lowering keeps the length, so offsets found in one hold in the
    // other.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::string field = "\r\nx-auth-token:";
    const size_t at = lower.find(field);
    if (at == std::string::npos) return {};
    size_t begin = at + field.size();
    while (begin < head.size() && head[begin] == ' ') ++begin;
    // When the token is the head's last field, no line end follows it; find then gives npos, and
    // substr stops at the end of the head.
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

}  // namespace

// Only listens and never starts the acceptor: serve() is pure virtual until the subclass is
// constructed. If bind or listen fails, listen_fd_ stays -1, port() stays 0 and start() does
// nothing.
loopback_listener::loopback_listener(int upstream_port) : upstream_port_(upstream_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A small fixed receive buffer (the accepted connections inherit it): what
    // a client has sent is then never far ahead of what the relay passed on,
    // however slow the upstream server reads (at_request_bytes relies on it).
    const int receive_buffer = 256 * 1024;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // Port 0 lets the system choose a free one; getsockname reads back which it was.
    sockaddr_in addr = loopback(0);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    socklen_t length = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
}

loopback_listener::~loopback_listener() {
    stop();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void loopback_listener::start() {
    if (listen_fd_ >= 0) acceptor_ = std::thread([this] { accept_loop(); });
}

// Runs twice for each relay, from the subclass's destructor and again from the base's; the second
// time nothing is left to join.
void loopback_listener::stop() {
    stopping_ = true;
    // The acceptor goes first: once it is joined, no new connection thread can be added to the
    // list swapped out below.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
}

void loopback_listener::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, poll_ms) != 1) continue;
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

int loopback_listener::connect_upstream() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(upstream_port_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---------------------------------------------------------------- cutting

cutting_relay::cutting_relay(int upstream_port) : loopback_listener(upstream_port) { start(); }

// Waiting for the base destructor would be too late: connection threads would still be using this
// class's members and its serve().
cutting_relay::~cutting_relay() { stop(); }

void cutting_relay::cut_reply(std::string request_text, size_t after_bytes, std::string method, size_t times) {
    // This mutex_ is the class's own, separate from the private one with which the base guards its
    // thread list.
    std::lock_guard<std::mutex> lock(mutex_);
    cut_text_ = std::move(request_text);
    // The blank makes the method match as a whole word; left empty, it matches any request line. A
    // new call replaces the earlier cut, whereas hooks add up.
    cut_method_ = method.empty() ? method : method + " ";
    cut_after_ = after_bytes;
    armed_ = times;
    cuts_ = 0;
}

void cutting_relay::at_request_bytes(std::string request_text, std::string method, size_t after_bytes,
                                     std::function<void()> hook) {
    // Unlike in cut_reply, the method has to be given: an empty one would become a lone blank,
    // which no request line starts with.
    arm({std::move(request_text), method + " ", false, after_bytes, std::move(hook)});
}

void cutting_relay::before_reply(std::string request_text, std::string method, std::function<void()> hook) {
    arm({std::move(request_text), method + " ", true, 0, std::move(hook)});
}

void cutting_relay::arm(hook_point point) {
    std::lock_guard<std::mutex> lock(mutex_);
    hooks_.push_back(std::move(point));
}

// Call with mutex_ held, so that two connections can't take the same hook. The earliest armed
// match wins; a result whose run is empty means none.
cutting_relay::hook_point cutting_relay::take_hook(const std::string& line) {
    const auto armed = std::find_if(hooks_.begin(), hooks_.end(), [&](const hook_point& h) {
        return line.compare(0, h.method.size(), h.method) == 0 && line.find(h.text) != std::string::npos;
    });
    if (armed == hooks_.end()) return {};
    hook_point taken = std::move(*armed);
    hooks_.erase(armed);
    return taken;
}

void cutting_relay::run(hook_point hook) {
    // Runs without mutex_ held, so the test's function may itself arm the relay or read
    // request_heads(). The count goes up only after it returns.
    hook.run();
    ++hooks_run_;
}

std::vector<std::string> cutting_relay::request_heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void cutting_relay::expire_tokens_after(size_t after, std::chrono::milliseconds answer_after) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_tokens_.clear();
    expired_tokens_.clear();
    expire_after_ = after;
    refusal_after_ = answer_after;
}

// With expire_after_ at 2, requests with tokens A and B both pass, and the second brings the count
// to 0 and expires both. The next request with A is refused, while a new token C passes. Requests
// without a token are neither counted nor refused.
bool cutting_relay::refuses(const std::string& token) {
    if (token.empty()) return false;
    if (expired_tokens_.count(token) != 0) return true;
    seen_tokens_.insert(token);
    if (expire_after_ > 0 && --expire_after_ == 0) expired_tokens_.insert(seen_tokens_.begin(), seen_tokens_.end());
    return false;
}

void cutting_relay::serve(int client) {
    const int upstream = connect_upstream();
    if (upstream < 0) {
        ::close(client);
        return;
    }
    bool counting = false;
    size_t counted = 0;
    size_t limit = 0;
    hook_point hook;  // this connection's, until it has run
    size_t sent = 0;  // bytes of the hooked request passed on
    std::vector<char> buffer(64 * 1024);
    while (!stopping()) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, poll_ms) <= 0) continue;
        // Any event counts, a hangup or error too: recv then returns 0 or less and the loop ends.
        if (p[0].revents) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            const size_t size = static_cast<size_t>(n);
            if (starts_request(buffer.data(), size)) {
                const std::string chunk(buffer.data(), size);
                const std::string head = chunk.substr(0, chunk.find("\r\n\r\n"));
                const std::string line = head.substr(0, head.find("\r\n"));
                std::unique_lock<std::mutex> lock(mutex_);
                if (refuses(auth_token(head))) {
                    const auto answer_after = refusal_after_;
                    // Unlocked before the sleep, or every other connection's next request would
                    // wait out this delay as well.
                    lock.unlock();
                    std::this_thread::sleep_for(answer_after);
                    static const char refusal[] =
                        "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    send_all(client, refusal, sizeof refusal - 1);
                    ++refusals_;
                    break;
                }
                heads_.push_back(head);
                // A hook still waiting for its point is kept; this connection takes another only
                // after that one has run.
                if (!hook.run) {
                    hook = take_hook(line);
                    sent = 0;
                }
                if (armed_ > 0 && line.compare(0, cut_method_.size(), cut_method_) == 0 &&
                    line.find(cut_text_) != std::string::npos) {
                    --armed_;
                    counting = true;
                    counted = 0;
                    limit = cut_after_;
                }
            }
            // Runs before these bytes go on, so the hook sees the client at that point of its request.
            sent += size;
            // With after_bytes at 100000 and chunks of 65536, the first chunk goes on, and the
            // hook runs at 131072, before the second does.
            if (hook.run && !hook.at_reply && sent >= hook.after_bytes) run(std::exchange(hook, {}));
            if (!send_all(upstream, buffer.data(), size)) break;
        }
        if (p[1].revents) {
            const ssize_t n = ::recv(upstream, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            size_t size = static_cast<size_t>(n);
            // Comes before the cut below, so a request that matches both has its hook run first.
            if (hook.run && hook.at_reply) run(std::exchange(hook, {}));
            if (counting && counted + size >= limit) {
                // With a limit of 100, 60 bytes already passed and 50 just read, the client gets
                // 40 more and then the reset.
                send_all(client, buffer.data(), limit - counted);
                ++cuts_;
                reset(client);
                reset(upstream);
                // reset() has closed both sockets; breaking out would close them again, when their
                // numbers may already belong to another connection.
                return;
            }
            counted += size;
            if (!send_all(client, buffer.data(), size)) break;
        }
    }
    ::close(client);
    ::close(upstream);
}

// -------------------------------------------------------------- rewriting

namespace {

// Reads from fd into `data` until it holds a whole head and the body its
// Content-Length names; false when the connection ends or the relay stops.
bool read_message(int fd, std::string& data, size_t& head_end, size_t& body_length,
                  const std::function<bool()>& stopping) {
    // Found once per call and then kept while the body arrives. It points past the blank line, so
    // the body starts there; without a Content-Length the body counts as empty.
    head_end = std::string::npos;
    char buffer[16 * 1024];
    for (;;) {
        if (head_end == std::string::npos) {
            const size_t at = data.find("\r\n\r\n");
            if (at != std::string::npos) {
                head_end = at + 4;
                body_length = 0;
                std::string lower = data.substr(0, head_end);
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                const size_t field = lower.find("\r\ncontent-length:");
                if (field != std::string::npos)
                    body_length = std::strtoull(lower.c_str() + field + 17, nullptr, 10);
            }
        }
        // Tested before any read, because data may already hold a whole message left over from the
        // previous call.
        if (head_end != std::string::npos && data.size() >= head_end + body_length) return true;
        if (stopping()) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, poll_ms) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
    }
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // Searching on after the inserted text keeps a replacement that contains `from` from being
    // replaced again: "a" to "aa" turns "aba" into "aabaa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The head with its Content-Length set to `length`.
std::string with_length(const std::string& head, size_t length) {
    std::string out;
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Only a field that is present is changed; a head without one gets none added.
        if (lower.rfind("content-length:", 0) == 0) line = "Content-Length: " + std::to_string(length);
        if (!line.empty()) out += line + "\r\n";
        pos = end + 2;
    }
    return out + "\r\n";
}

}  // namespace

rewriting_relay::rewriting_relay(int upstream_port, std::string from, std::string to)
    : loopback_listener(upstream_port), from_(std::move(from)), to_(std::move(to)) {
    // Started last, since the connection threads read from_ and to_ without a lock; both are const
    // and set by now.
    start();
}

rewriting_relay::~rewriting_relay() { stop(); }

void rewriting_relay::serve(int client) {
    const std::function<bool()> stop = [this] { return stopping(); };
    std::string pending;
    while (!stopping()) {
        size_t head_end = 0, body_length = 0;
        if (!read_message(client, pending, head_end, body_length, stop)) break;
        const std::string request = pending.substr(0, head_end + body_length);
        // Bytes past this request stay in pending as the start of the next one.
        pending.erase(0, request.size());
        ++requests_;
        // Read once, so a fail_requests() call from the test's thread can't change the case
        // halfway through a request.
        if (const int status = failing_; status >= 0) {
            if (status == 0) {
                reset(client);
                return;
            }
            const std::string body = "{\"error\": {\"code\": " + std::to_string(status) + "}}";
            const std::string out = "HTTP/1.1 " + std::to_string(status) +
                                    " Failing\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
            if (!send_all(client, out.data(), out.size())) break;
            continue;
        }
        const int upstream = connect_upstream();
        if (upstream < 0 || !send_all(upstream, request.data(), request.size())) {
            if (upstream >= 0) ::close(upstream);
            break;
        }
        std::string reply;
        size_t reply_head = 0, reply_length = 0;
        const bool whole = read_message(upstream, reply, reply_head, reply_length, stop);
        ::close(upstream);
        if (!whole) break;
        const std::string body = replace_all(reply.substr(reply_head, reply_length), from_, to_);
        // Leaving off the last 2 bytes drops the blank line that ends the head; with_length puts
        // it back after the fields.
        const std::string out = with_length(reply.substr(0, reply_head - 2), body.size()) + body;
        if (!send_all(client, out.data(), out.size())) break;
    }
    ::close(client);
}

}  // namespace qv::test
