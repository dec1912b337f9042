// The cap on the file transfers one network engine has in flight.
//
// The network layer runs only a few connections per host and holds every
// other request in a queue of its own; a transfer handed to it keeps its
// local file open all the time it waits there, so a large batch handed over
// at once would run out of file descriptors. Transfers therefore wait here,
// before their file is opened, and are handed to the network layer only while
// fewer than the limit are running. The engines set the limit a few above the
// connections, so that the next transfer already waits inside the network
// layer when a connection frees: the open files stay bounded by the limit.
//
// GUI thread only. A transfer holds its slot until it calls end() or drops
// the last copy of it; waiting transfers then start in a loop, never by
// recursion, however many of them end at once. Destroying the slots drops the
// waiting transfers uncalled; slots still held then end quietly.
#pragma once

#include <deque>
#include <functional>
#include <memory>

namespace qv {

class transfer_slots : public std::enable_shared_from_this<transfer_slots> {
public:
    class slot {
    public:
        explicit slot(std::weak_ptr<transfer_slots> owner) : owner_(std::move(owner)) {}
        ~slot() { end(); }
        slot(const slot&) = delete;
        slot& operator=(const slot&) = delete;
        void end();

    private:
        std::weak_ptr<transfer_slots> owner_;
        bool ended_ = false;
    };
    using issue = std::function<void(const std::shared_ptr<slot>&)>;

    explicit transfer_slots(int limit) : limit_(limit) {}

    // Calls fn with a held slot now when one is free, otherwise when one frees.
    void run(issue fn);

    int in_flight() const { return in_flight_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    void release();
    void start_waiting();

    const int limit_;
    int in_flight_ = 0;
    bool starting_ = false;
    std::deque<issue> waiting_;
};

}  // namespace qv
