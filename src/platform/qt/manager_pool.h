// Several network access managers used as one by a network engine, so that
// its transfers to one host run on more connections than a single manager
// opens (inactivity_limit::connections_per_host each), one transfer per
// connection.
//
// Each reply is sent through the manager with the fewest replies running and
// counts there until it finishes or goes; with at most twice the pool's
// connections in flight (the engines' transfer slots), every manager thus
// holds at most one reply waiting per connection. Each manager has its own
// inactivity limit, as the limit reasons about the connections of one manager.
//
// Made, used and destroyed on the GUI thread, as the engines; the managers'
// replies are their children and go with them.
#pragma once

#include <QNetworkAccessManager>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/inactivity_limit.h"

class QNetworkReply;

namespace qv {

class manager_pool {
public:
    explicit manager_pool(int managers);
    ~manager_pool();
    manager_pool(const manager_pool&) = delete;
    manager_pool& operator=(const manager_pool&) = delete;

    // The connections the pool opens to one host at most.
    int connections_per_host() const {
        return static_cast<int>(members_.size()) * inactivity_limit::connections_per_host;
    }

    // Makes a reply with the least busy manager, watched by that manager's
    // inactivity limit (limit_ms <= 0: never aborted).
    using make_reply = std::function<QNetworkReply*(QNetworkAccessManager&)>;
    QNetworkReply* send(const make_reply& make, int limit_ms);

    // Replies of each manager that have neither finished nor gone.
    std::vector<int> running() const { return *running_; }

private:
    struct member {
        QNetworkAccessManager manager;
        inactivity_limit inactivity;
    };
    // Shared with the replies' ends, which may run while the managers go.
    std::shared_ptr<std::vector<int>> running_;
    std::vector<std::unique_ptr<member>> members_;
};

}  // namespace qv
