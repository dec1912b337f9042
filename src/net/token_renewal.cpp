#include "net/token_renewal.h"

namespace qv::openstack {

token_renewal::token_renewal(std::string token, request_function request)
    : token_(std::move(token)), request_(std::move(request)) {}

token_renewal::current_token token_renewal::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {token_, serial_};
}

void token_renewal::set_request(request_function request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = std::move(request);
    given_up_ = false;  // the new credentials may be taken
}

void token_renewal::refused(uint64_t serial, std::function<void(bool renewed)> fn) {
    request_function request;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (serial != serial_) {
            lock.unlock();
            return fn(true);
        }
        if (!request_ || given_up_) {
            lock.unlock();
            return fn(false);
        }
        waiting_.push_back(std::move(fn));
        if (renewing_) return;
        renewing_ = true;
        request = request_;
        in_flight_.reset();
    }
    std::weak_ptr<token_renewal> weak = shared_from_this();
    std::shared_ptr<CancellationToken> started = request([weak](std::string token, bool refused) {
        if (auto self = weak.lock()) self->answered(std::move(token), refused);
    });
    std::lock_guard<std::mutex> lock(mutex_);
    // An answer that came at once has ended this renewal already.
    if (renewing_) in_flight_ = std::move(started);
}

void token_renewal::answered(std::string token, bool refused) {
    std::vector<std::function<void(bool)>> waiting;
    const bool renewed = !token.empty();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!renewing_) return;
        renewing_ = false;
        if (renewed) {
            token_ = std::move(token);
            ++serial_;
        } else if (refused) {
            given_up_ = true;
        }
        waiting.swap(waiting_);
    }
    for (auto& fn : waiting) fn(renewed);
}

}  // namespace qv::openstack
