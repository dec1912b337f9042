// TCP relays on 127.0.0.1 in front of one loopback server, for tests that
// must see or break what the client sends.
//
// cutting_relay passes bytes both ways unchanged and keeps the head of every
// request it passes on; armed with cut_reply(), it closes both ends of the
// connection that carries the reply to the next request whose request line
// holds a given text (and starts with a given method, when one is given),
// once that many reply bytes (head included) went back; armed for several
// times, it does so to that many such requests. Armed with on_request_bytes(),
// it calls a function once the next request whose request line holds a
// given text has sent that many bytes (head included), before it passes on
// any more of them, so that the function sees the client at that point of
// its request (give or take what the sockets hold).
//
// rewriting_relay speaks HTTP/1.1 with Content-Length bodies: it forwards
// each request on a fresh upstream connection and replaces one text by
// another in each reply body, fixing its Content-Length.
//
// Each accepted connection runs on a thread of its own; the destructor stops
// and joins them all. The accessors may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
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
    // Armed once per call; fn runs on the relay's connection thread.
    void on_request_bytes(std::string request_text, size_t after_bytes, std::function<void()> fn);
    // Functions of on_request_bytes() called so far.
    size_t request_bytes_calls() const { return request_bytes_calls_; }
    bool cut_done() const { return cuts_ > 0; }
    // Replies cut since it was last armed.
    size_t cuts() const { return cuts_; }
    // Heads (request line and headers) of every request passed on, in order.
    std::vector<std::string> request_heads() const;

private:
    void serve(int client) override;

    mutable std::mutex mutex_;
    std::string cut_text_;
    std::string cut_method_;
    size_t cut_after_ = 0;
    size_t armed_ = 0;  // replies still to cut
    std::atomic<size_t> cuts_{0};
    std::vector<std::string> heads_;
    struct bytes_watch {
        std::string text;
        size_t after = 0;
        std::function<void()> fn;
    };
    std::vector<bytes_watch> watches_;  // armed, not yet taken by a request
    std::atomic<size_t> request_bytes_calls_{0};
};

class rewriting_relay : public loopback_listener {
public:
    rewriting_relay(int upstream_port, std::string from, std::string to);
    ~rewriting_relay() override;

private:
    void serve(int client) override;

    const std::string from_;
    const std::string to_;
};

}  // namespace qv::test
