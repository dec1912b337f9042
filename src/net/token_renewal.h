// The token of an object-store session and its renewal. The store's tokens
// expire while the program stays open for days: when the store refuses one
// (401), a new one is asked for with the sign-in's own token request, one
// token request at a time, and every request refused meanwhile waits for it
// and is sent once more with the new token.
//
// A request may wait in the platform's queue for longer than a token lives,
// so its token is read when the platform sends it (a header_source), and a
// refusal is weighed by the token it went with: one older than the current
// token is sent again at once; a refusal of the current token is renewed,
// however long the request waited since it read it. A request reports the
// 401 only when its renewal failed, or when it has been refused into a
// number of renewals that did not show an expiry (see most_renewals): a
// store that refuses the request itself, not its token.
//
// Each token request is a sign-in with the user's password, so the
// renewals are bounded for the session as a whole too: once the store has
// taken none of the last renewals' tokens (most_unused_renewals), it is not
// the token it refuses, and a refusal ends the request at once instead of
// renewing again, however many requests of the user's operations are still
// to go out. A renewal that failed (no answer, or a fault of the identity
// service) counts as one of them: it got no token the store took. A later operation of the user's (begin_operation) may try one
// renewal of its own before its requests end so; a token the store takes
// ends the stop.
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
        uint64_t serial = 0;    // moves with every new token
        uint64_t failures = 0;  // moves with every renewal that failed
    };
    current_token current() const;

    // Renewals in a row whose tokens the store took for no request, or that
    // failed, after which a refusal ends its request at once (see above).
    static constexpr uint64_t most_unused_renewals = 8;

    // The user asked for an operation that reaches the store: the requests
    // started from now on are its (see refused()).
    void begin_operation();
    // The operation the requests started now belong to.
    uint64_t operation() const;

    // The store answered a request sent with the token `sent` with
    // something other than a refusal of the token. A request sent before a
    // renewal failed may have been taken before the token expired: it does
    // not end the bound of unused renewals.
    void taken(const current_token& sent);

    // A request sent with the token of `serial` was refused. `fn(true,
    // false)` at once when a newer token is there; otherwise once the renewal
    // this call starts or joins has answered: renewed with a new token,
    // false without one. `own`: the refusal may have been of the request
    // itself, not of its token: the store refused that token for no other
    // request, or took it for none. Otherwise the token expired: the store
    // took it for some requests and then refused it for several. A token
    // whose renewal the identity service refused is not renewed again
    // (fn(false, true) at once), nor is one after most_unused_renewals
    // unused ones, unless the request's `operation` (operation()'s when it
    // started) began after the last of them: then it may start one more.
    using refusal_function = std::function<void(bool renewed, bool own)>;
    void refused(uint64_t serial, uint64_t operation, refusal_function fn);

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
    bool taken_ = false;
    request_function request_;
    uint64_t credentials_ = 0;  // moves with every new token request
    uint64_t attempt_ = 0;      // moves with every token request sent
    bool renewing_ = false;
    bool given_up_ = false;  // the identity service refused renewing the current token
    uint64_t operation_ = 0;  // moves with every begin_operation
    uint64_t unused_ = 0;  // renewals (failed ones too) since the store last took a token
    uint64_t failures_ = 0;  // renewals that failed
    // The requests of the operations up to this one renew no more once
    // unused_ is at the bound: they began before the last renewal.
    uint64_t stopped_for_ = 0;
    std::shared_ptr<CancellationToken> in_flight_;
    std::vector<refusal_function> waiting_;  // the requests refused with the current token
};

// The token header's value of one sending of a request: the token current
// when the platform asks for it, and which token that was.
class token_source : public header_source {
public:
    explicit token_source(std::shared_ptr<token_renewal> renewal) : renewal_(std::move(renewal)) {}

    std::string value() override {
        token_renewal::current_token now = renewal_->current();
        std::lock_guard<std::mutex> lock(mutex_);
        sent_ = now;
        return std::move(now.token);
    }

    // The token last given out: the one the request went with.
    token_renewal::current_token sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    const std::shared_ptr<token_renewal> renewal_;
    mutable std::mutex mutex_;
    token_renewal::current_token sent_;
};

// Whether an answer shows that the store took the token it was sent with:
// it answered about the request itself. A refusal (401), no answer (0) and
// a server fault (5xx, which may come before the token was looked at) do not.
inline bool token_was_taken(int status) { return status >= 200 && status < 500 && status != 401; }

// One object-store request sent with the current token and, when the store
// answers 401, sent again with a newer one (see above). Its caller holds the
// returned token like any platform token: cancelling it cancels the request
// or, while it waits for a renewal, answers status 0 at once (on the GUI
// thread, through plat::wait); releasing it drops the answer. `reply` is
// called once.
template <typename Last>
class renewing_request : public CancellationToken, public std::enable_shared_from_this<renewing_request<Last>> {
public:
    using reply_function = std::function<void(int status, const std::vector<Header>& headers, Last last)>;
    // Starts the request with its token header's source and returns the
    // platform's token.
    using send_function =
        std::function<std::shared_ptr<CancellationToken>(const std::shared_ptr<token_source>& token, reply_function)>;

    // Renewals one request may be refused into that did not show an expiry
    // (token_renewal::refused's `own`): a store that keeps refusing one
    // request while it takes the others' tokens, or every request whatever
    // the token, ends here instead of renewing for ever. A refusal that was
    // one of an expiry does not count: a request that waits behind long
    // transfers may meet an expiry every time it goes out.
    static constexpr int most_renewals = 8;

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
        : plat_(&platform),
          renewal_(std::move(renewal)),
          operation_(renewal_->operation()),
          send_(std::move(send)),
          reply_(std::move(reply)) {}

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
        uint64_t attempt = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            attempt = ++attempts_;
        }
        std::weak_ptr<renewing_request> weak = this->shared_from_this();
        auto token = std::make_shared<token_source>(renewal_);
        std::shared_ptr<CancellationToken> sent =
            send_(token, [weak, token](int status, const std::vector<Header>& headers, Last last) {
                if (auto self = weak.lock()) self->replied(token->sent(), status, headers, std::move(last));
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

    void replied(const token_renewal::current_token& sent, int status, const std::vector<Header>& headers,
                 Last last) {
        if (token_was_taken(status)) renewal_->taken(sent);
        enum { answer, send_again, renew } next = answer;
        const uint64_t current = status == 401 ? renewal_->current().serial : sent.serial;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            if (status != 401 || cancelled_) {
                next = answer;
            } else if (sent.serial != current) {
                next = send_again;  // a newer token came while it was out
            } else if (renewals_ < most_renewals) {
                next = renew;
                waiting_ = true;
            }
            if (next == answer) done_ = true;
        }
        if (next == answer) return reply_(status, headers, std::move(last));
        if (next == send_again) return send_now();
        std::weak_ptr<renewing_request> weak = this->shared_from_this();
        renewal_->refused(sent.serial, operation_, [weak, headers, last](bool renewed, bool own) {
            if (auto self = weak.lock()) self->renewal_answered(renewed, own, headers, last);
        });
    }

    void renewal_answered(bool renewed, bool own, const std::vector<Header>& headers, const Last& last) {
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_ = false;
            if (done_) return;
            cancelled = cancelled_;
            renewals_ += own;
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
    const uint64_t operation_;  // token_renewal::operation() when it started
    const send_function send_;
    const reply_function reply_;
    mutable std::mutex mutex_;
    std::shared_ptr<CancellationToken> sent_;  // the platform request of the last attempt
    uint64_t attempts_ = 0;
    int renewals_ = 0;        // renewals it waited for whose refusal may have been its own
    bool waiting_ = false;    // for a renewal
    bool cancelled_ = false;
    bool done_ = false;       // the reply was given
};

}  // namespace qv::openstack
