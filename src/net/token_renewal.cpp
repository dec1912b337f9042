#include "net/token_renewal.h"

namespace qv::openstack {

token_renewal::token_renewal(std::string token, request_function request)
    : token_(std::move(token)), request_(std::move(request)) {}

token_renewal::current_token token_renewal::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {token_, serial_, failures_};
}

void token_renewal::begin_operation() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++operation_;
}

uint64_t token_renewal::operation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return operation_;
}

void token_renewal::taken(const current_token& sent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent.serial != serial_) return;
    taken_ = true;
    if (sent.failures == failures_) unused_ = 0;
}

void token_renewal::set_request(request_function request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = std::move(request);
    ++credentials_;
    given_up_ = false;  // the new credentials may be taken
}

void token_renewal::refused(uint64_t serial, uint64_t operation, refusal_function fn) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (serial != serial_) {
            lock.unlock();
            return fn(true, false);
        }
        // A renewal that runs costs nothing more to wait for.
        const bool stopped = !renewing_ && unused_ >= most_unused_renewals;
        if (!request_ || given_up_ || (stopped && operation <= stopped_for_)) {
            lock.unlock();
            return fn(false, true);
        }
        waiting_.push_back(std::move(fn));
        if (renewing_) return;
        renewing_ = true;
    }
    start_request();
}

void token_renewal::start_request() {
    request_function request;
    uint64_t credentials = 0;
    uint64_t attempt = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request = request_;
        credentials = credentials_;
        attempt = ++attempt_;
        in_flight_.reset();
    }
    if (!request) return answered(std::string(), true, credentials);
    std::weak_ptr<token_renewal> weak = shared_from_this();
    std::shared_ptr<CancellationToken> started = request([weak, credentials](std::string token, bool refused) {
        if (auto self = weak.lock()) self->answered(std::move(token), refused, credentials);
    });
    std::lock_guard<std::mutex> lock(mutex_);
    // An answer that came at once has ended this attempt already.
    if (renewing_ && attempt == attempt_) in_flight_ = std::move(started);
}

void token_renewal::answered(std::string token, bool refused, uint64_t credentials) {
    std::vector<refusal_function> waiting;
    const bool renewed = !token.empty();
    bool stale = false;
    bool own = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!renewing_) return;
        // Sent with credentials that were replaced meanwhile: neither its
        // token nor its refusal says anything about the new ones, so the
        // waiting requests are renewed with those.
        stale = credentials != credentials_;
        if (!stale) {
            // Every request refused with the token so far waits here. A
            // token the store took for some requests and then refused for
            // several has expired; a refusal of it alone, or of one the
            // store never took, may be of the request itself.
            own = !taken_ || waiting_.size() < 2;
            renewing_ = false;
            if (renewed) {
                token_ = std::move(token);
                ++serial_;
                taken_ = false;
            } else if (refused) {
                given_up_ = true;
            } else {
                ++failures_;
            }
            // A renewal that failed (the identity service did not answer, or
            // answered with a fault) cost a sign-in as one whose token the
            // store then refused: both count towards the bound. At the bound,
            // the operations begun so far have had their renewals; each one
            // after it is a later operation's.
            if (!refused && ++unused_ >= most_unused_renewals) stopped_for_ = operation_;
            waiting.swap(waiting_);
        }
    }
    if (stale) return start_request();
    for (auto& fn : waiting) fn(renewed, own);
}

}  // namespace qv::openstack
