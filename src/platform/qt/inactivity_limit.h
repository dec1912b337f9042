// The inactivity limit of the replies of one network access manager: a reply
// that moves no byte either way for the limit is aborted (a failure with
// status 0), however long it has run in all.
//
// The network layer runs at most connections_per_host requests to a host at
// once and holds the others in a queue of its own, where they move nothing
// through no fault of theirs. So a reply that has not moved a byte yet counts
// its idle time only from the moment a connection may have become free for
// it: from its start, or from the end of another reply of the manager if
// that came later; and not at all while connections_per_host replies of the
// manager are moving bytes (the connections are all taken). Once it has moved
// a byte, only its own bytes count.
//
// GUI thread only, as the manager and its replies. Each byte moved costs a
// clock read: the network layer's own transfer timeout restarts a timer
// through a queued call for every piece of data.
#pragma once

#include <memory>

class QNetworkReply;

namespace qv {

class inactivity_limit {
public:
    // HTTP/1.1 connections the network layer opens to one host and port.
    static constexpr int connections_per_host = 6;

    inactivity_limit();

    // Watches the reply from now until it ends or goes; limit_ms <= 0: never aborted.
    void watch(QNetworkReply* reply, int limit_ms);

private:
    struct manager_use;
    std::shared_ptr<manager_use> use_;
};

}  // namespace qv
