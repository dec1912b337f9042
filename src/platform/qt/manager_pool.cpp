#include "platform/qt/manager_pool.h"

#include <QNetworkReply>

#include <algorithm>

namespace qv {

manager_pool::manager_pool(int managers)
    : running_(std::make_shared<std::vector<int>>(static_cast<std::size_t>(std::max(managers, 1)), 0)) {
    for (std::size_t i = 0; i < running_->size(); ++i) members_.push_back(std::make_unique<member>());
}

manager_pool::~manager_pool() {
    // The managers delete their replies; those ends still count down, into
    // counts nobody reads any more.
    members_.clear();
}

QNetworkReply* manager_pool::send(const make_reply& make, int limit_ms) {
    std::vector<int>& running = *running_;
    const auto least = std::min_element(running.begin(), running.end());
    const std::size_t index = static_cast<std::size_t>(least - running.begin());
    member& chosen = *members_[index];
    QNetworkReply* reply = make(chosen.manager);
    chosen.inactivity.watch(reply, limit_ms);
    ++running[index];
    // A reply counts until it finishes, or until it goes unfinished.
    auto counted = std::make_shared<bool>(true);
    const auto end = [counts = running_, index, counted] {
        if (!*counted) return;
        *counted = false;
        --(*counts)[index];
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, end);
    QObject::connect(reply, &QObject::destroyed, end);
    return reply;
}

}  // namespace qv
