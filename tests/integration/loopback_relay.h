// TCP relays on 127.0.0.1 in front of one loopback server, for tests that
// must see or break what the client sends.
//
// cutting_relay passes bytes both ways unchanged and keeps the head of every
// request it passes on; armed with cut_reply(), it closes both ends of the
// connection that carries the reply to the next request whose request line
// holds a given text (and starts with a given method, when one is given),
// once that many reply bytes (head included) went back; armed for several
// times, it does so to that many such requests. Armed with at_request_bytes()
// or before_reply(), it runs a function of the test once, on the relay's
// thread, at that point of the next such request: once that many bytes of
// it (head included) went to the server, or when the server's reply begins,
// before the client gets any of it. Several may be armed
// at once, each for one request.
//
// Armed with expire_tokens_after(), it stands for a store whose tokens
// expire: once that many more requests have passed, it answers 401 itself
// (and closes the connection) to every request whose X-Auth-Token is one it
// saw until then.
//
// rewriting_relay speaks HTTP/1.1 with Content-Length bodies: it forwards
// each request on a fresh upstream connection and replaces one text by
// another in each reply body, fixing its Content-Length. Switched with
// fail_requests(), it answers every request itself instead, as a failing
// server: with a status, or by closing the connection unanswered.
//
// Each accepted connection runs on a thread of its own; the destructor stops
// and joins them all. The accessors may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

class loopback_listener {
public:
    explicit loopback_listener(int upstream_port);
    virtual ~loopback_listener();
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

protected:
    // Starts accepting; each connection runs serve(client) on its own thread.
    void start();
    // Stops accepting and joins every thread; subclasses call it first in
    // their destructors.
    void stop();
    virtual void serve(int client) = 0;
    // A fresh connection to the upstream server, or -1.
    int connect_upstream() const;
    bool stopping() const { return stopping_; }

private:
    void accept_loop();

    const int upstream_port_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

class cutting_relay : public loopback_listener {
public:
    explicit cutting_relay(int upstream_port);
    ~cutting_relay() override;

    void cut_reply(std::string request_text, size_t after_bytes, std::string method = {}, size_t times = 1);
    void at_request_bytes(std::string request_text, std::string method, size_t after_bytes,
                          std::function<void()> hook);
    void before_reply(std::string request_text, std::string method, std::function<void()> hook);
    // Hooks run so far.
    size_t hooks_run() const { return hooks_run_; }
    bool cut_done() const { return cuts_ > 0; }
    // Replies cut since it was last armed.
    size_t cuts() const { return cuts_; }
    // Heads (request line and headers) of every request passed on, in order.
    std::vector<std::string> request_heads() const;
    // Forgets the tokens it saw and refused so far, and counts `after` requests
    // with a token from now on before those seen meanwhile expire. Each
    // refusal is answered `answer_after` the request came, as a store takes
    // its time to look a token up.
    void expire_tokens_after(size_t after, std::chrono::milliseconds answer_after = {});
    // Requests it answered 401 itself.
    size_t refusals() const { return refusals_; }

private:
    void serve(int client) override;
    // Under mutex_: whether a request with this token is refused, counting it.
    bool refuses(const std::string& token);

    mutable std::mutex mutex_;
    std::string cut_text_;
    std::string cut_method_;
    size_t cut_after_ = 0;
    size_t armed_ = 0;  // replies still to cut
    std::atomic<size_t> cuts_{0};
    std::vector<std::string> heads_;
    struct hook_point {
        std::string text;
        std::string method;  // with its trailing blank
        bool at_reply = false;
        size_t after_bytes = 0;
        std::function<void()> run;
    };
    void arm(hook_point point);
    // The armed hook when `line` is the request line it waits for (it is
    // then disarmed), else none.
    hook_point take_hook(const std::string& line);
    void run(hook_point hook);
    std::vector<hook_point> hooks_;  // armed, not yet taken by a request
    std::atomic<size_t> hooks_run_{0};
    std::set<std::string> seen_tokens_, expired_tokens_;
    size_t expire_after_ = 0;  // requests with a token still to pass; 0: not armed
    std::chrono::milliseconds refusal_after_{0};
    std::atomic<size_t> refusals_{0};
};

class rewriting_relay : public loopback_listener {
public:
    rewriting_relay(int upstream_port, std::string from, std::string to);
    ~rewriting_relay() override;

    // From now on answers every request with `status` (a short JSON error
    // body), or with 0 by closing the connection unanswered; -1 passes them
    // on again.
    void fail_requests(int status) { failing_ = status; }
    // Requests read from clients so far, passed on or not.
    size_t requests() const { return requests_; }

private:
    void serve(int client) override;

    const std::string from_;
    const std::string to_;
    std::atomic<int> failing_{-1};
    std::atomic<size_t> requests_{0};
};

}  // namespace qv::test
