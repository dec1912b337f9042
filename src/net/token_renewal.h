// The token of an object-store session and its renewal. The store's tokens
// expire while the program stays open for days: when the store refuses one
// (401), a new one is asked for with the sign-in's own token request, one
// token request at a time, and every request refused meanwhile waits for it
// and is sent once more with the new token. Only a request that is refused
// again, or one whose renewal failed, reports the 401.
//
// Thread-safe: requests are started on the model thread, replies and the
// token request's answer arrive on the thread the platform delivers on. No
// lock is held while a request or the token request is started, or while a
// caller's function runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/plat.h"

namespace qv::openstack {

class token_renewal : public std::enable_shared_from_this<token_renewal> {
public:
    // Starts a token request and returns its token; `answer` gets the new
    // token, or "" and whether the identity service refused the credentials
    // (a failure that asking again would only repeat), on any thread.
    using answer_function = std::function<void(std::string token, bool refused)>;
    using request_function = std::function<std::shared_ptr<CancellationToken>(answer_function answer)>;

    // With an empty request function nothing is renewed.
    token_renewal(std::string token, request_function request);

    struct current_token {
        std::string token;
        uint64_t serial = 0;  // moves with every new token
    };
    current_token current() const;

    // A request sent with the token of `serial` was refused. `fn(true)` at
    // once when a newer token is there; otherwise once the renewal this call
    // starts or joins has answered: true with a new token, false without
    // one. A token whose renewal the identity service refused is not renewed
    // again (fn(false) at once).
    void refused(uint64_t serial, std::function<void(bool renewed)> fn);

    // Replaces the token request (the user's password changed). A renewal
    // in flight that was sent with the old credentials decides nothing: its
    // waiting requests are renewed with the new ones once it answers.
    void set_request(request_function request);

private:
    // Sends the current token request for the renewal that runs.
    void start_request();
    void answered(std::string token, bool refused, uint64_t credentials);

    mutable std::mutex mutex_;
    std::string token_;
    uint64_t serial_ = 0;
    request_function request_;
    uint64_t credentials_ = 0;  // moves with every new token request
    uint64_t attempt_ = 0;      // moves with every token request sent
    bool renewing_ = false;
    bool given_up_ = false;  // the identity service refused renewing the current token
    std::shared_ptr<CancellationToken> in_flight_;
    std::vector<std::function<void(bool)>> waiting_;
};

// One object-store request sent with the current token and, when the store
// answers 401, sent again after the renewal. Its caller holds the returned
// token like any platform token: cancelling it cancels the request or, while
// it waits for a renewal, answers status 0 at once (on the GUI thread, through
// plat::wait); releasing it drops the answer. `reply` is called once.
template <typename Last>
class renewing_request : public CancellationToken, public std::enable_shared_from_this<renewing_request<Last>> {
public:
    using reply_function = std::function<void(int status, const std::vector<Header>& headers, Last last)>;
    // Starts the request with the token given and returns the platform's token.
    using send_function = std::function<std::shared_ptr<CancellationToken>(const std::string& token, reply_function)>;

    // The request's token, or null when the platform answered at once
    // without one (as it does for an upload whose file cannot be opened).
    static std::shared_ptr<CancellationToken> start(plat& platform, std::shared_ptr<token_renewal> renewal,
                                                    send_function send, reply_function reply) {
        auto request = std::make_shared<renewing_request>(platform, std::move(renewal), std::move(send),
                                                          std::move(reply));
        request->send_now();
        std::lock_guard<std::mutex> lock(request->mutex_);
        if (request->done_ && !request->sent_) return nullptr;
        return request;
    }

    renewing_request(plat& platform, std::shared_ptr<token_renewal> renewal, send_function send, reply_function reply)
        : plat_(&platform), renewal_(std::move(renewal)), send_(std::move(send)), reply_(std::move(reply)) {}

    void cancel() override {
        std::shared_ptr<CancellationToken> sent;
        bool waiting = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_ || cancelled_) return;
            cancelled_ = true;
            sent = sent_;
            waiting = waiting_;
        }
        if (!waiting) {
            if (sent) sent->cancel();
            return;
        }
        std::weak_ptr<renewing_request> weak = this->shared_from_this();
        plat_->wait(0, [weak] {
            if (auto self = weak.lock()) self->finish(0, {}, Last{});
        });
    }

private:
    void send_now() {
        const token_renewal::current_token current = renewal_->current();
        uint64_t attempt = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            attempt = ++attempts_;
        }
        std::weak_ptr<renewing_request> weak = this->shared_from_this();
        const uint64_t serial = current.serial;
        std::shared_ptr<CancellationToken> sent =
            send_(current.token, [weak, serial](int status, const std::vector<Header>& headers, Last last) {
                if (auto self = weak.lock()) self->replied(serial, status, headers, std::move(last));
            });
        bool cancel_now = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (attempt != attempts_ || done_ || waiting_) return;
            sent_ = sent;
            cancel_now = cancelled_;
        }
        if (cancel_now && sent) sent->cancel();
    }

    void replied(uint64_t serial, int status, const std::vector<Header>& headers, Last last) {
        bool renew = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            renew = status == 401 && !retried_ && !cancelled_;
            if (renew) {
                retried_ = true;
                waiting_ = true;
            } else {
                done_ = true;
            }
        }
        if (!renew) return reply_(status, headers, std::move(last));
        std::weak_ptr<renewing_request> weak = this->shared_from_this();
        renewal_->refused(serial, [weak, headers, last](bool renewed) {
            if (auto self = weak.lock()) self->renewal_answered(renewed, headers, last);
        });
    }

    void renewal_answered(bool renewed, const std::vector<Header>& headers, const Last& last) {
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_ = false;
            if (done_) return;
            cancelled = cancelled_;
        }
        if (cancelled) return finish(0, {}, Last{});
        if (!renewed) return finish(401, headers, last);
        send_now();
    }

    // The one answer, unless one was given already.
    void finish(int status, const std::vector<Header>& headers, Last last) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            done_ = true;
        }
        reply_(status, headers, std::move(last));
    }

    plat* plat_;
    const std::shared_ptr<token_renewal> renewal_;
    const send_function send_;
    const reply_function reply_;
    mutable std::mutex mutex_;
    std::shared_ptr<CancellationToken> sent_;  // the platform request of the last attempt
    uint64_t attempts_ = 0;
    bool retried_ = false;    // sent again once already
    bool waiting_ = false;    // for a renewal
    bool cancelled_ = false;
    bool done_ = false;       // the reply was given
};

}  // namespace qv::openstack
