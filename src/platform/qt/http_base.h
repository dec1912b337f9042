// The common part of the desktop network engines (http_writer, http_reader):
// the pool of network access managers that carries the file transfers, their
// slots, the hand-over of a request to the GUI thread, and the completion
// handlers that turn a finished reply into a result.
//
// An engine is created on the GUI thread and lives there: its managers, every
// reply and every handler run on that thread. Requests are built on the
// caller's thread and issued through post(), whose calls run on the GUI thread
// in the order posted and are dropped unrun when the engine goes first.
// Completion handlers hold their token weakly: a token released before the
// reply finishes gets no result.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/records.h"
#include "platform/results.h"
#include "platform/qt/inactivity_limit.h"
#include "platform/qt/manager_pool.h"
#include "platform/qt/network_cancellation_token.h"
#include "platform/qt/request_url.h"
#include "platform/qt/transfer_slots.h"

class QNetworkReply;

namespace qv {

class http_base : public QObject {
public:
    // The file transfers go through that many network access managers, and
    // at most twice their connections of transfers are in flight at once: the
    // next transfer then waits inside the network layer, its file open, and
    // goes out the moment a connection frees, not a round trip through the
    // GUI thread later. The engines' connections want TCP_NODELAY, which the
    // program switches on for the whole process (enable_tcp_no_delay in
    // tcp_no_delay.h).
    explicit http_base(int managers)
        : transfers_(managers), slots_(std::make_shared<transfer_slots>(transfers_in_flight(managers))) {}
    static constexpr int transfers_in_flight(int managers) {
        return 2 * managers * inactivity_limit::connections_per_host;
    }

    // The file transfers of each of the engine's managers that are running
    // (sent, neither finished nor gone). GUI thread.
    std::vector<int> transfers_running() const { return transfers_.running(); }

    // A request, upload or download that receives (or sends) no byte for this
    // long ends as a failure, however long it has run in all; a wait for one
    // of the network layer's connections does not count. Stalled servers and
    // replies that announce more than they send end this way.
    static constexpr std::chrono::milliseconds default_inactivity_limit{60000};
    void set_inactivity_limit(std::chrono::milliseconds limit) { inactivity_limit_ms_ = static_cast<int>(limit.count()); }

    // Runs fn later on the GUI thread; callable from any thread.
    void post(std::function<void()> fn);

    // Delivers (status, headers, body) once when the token's reply finishes.
    // A transfer that got no complete HTTP answer gives (0, no headers, the
    // network layer's error text); an error status gives (status, no
    // headers, the server's body); any other answer (status, headers, body).
    // The body is read as it arrives, into the string handed over (see
    // reply_body.h).
    void http_finish(const std::shared_ptr<network_cancellation_token>& token,
                     const std::shared_ptr<HttpResult>& result);

    // Calls done once when the token's reply finishes: (status, headers) for
    // an answer without error, (401, no headers) for a refused token (the
    // caller may renew it and ask again), (0, no headers) otherwise. Never
    // reads the body.
    void http_finish_no_read(const std::shared_ptr<network_cancellation_token>& token,
                             std::function<void(unsigned, const std::vector<Header>&)> done);

    // True when a finished answer announced a body length that its body did
    // not reach: the network layer may end a reply whose connection closed
    // early without flagging an error.
    static bool cut_short(QNetworkReply* reply, qint64 body_size);

    // The raw header pairs of a reply, in received order, bytes unchanged.
    static std::vector<Header> reply_headers(QNetworkReply* reply);

    // An error text when a header's name or value holds a CR, LF or NUL byte:
    // the network layer sends them as they are, so such a value (a token read
    // from a reply body, say) would end its header and add others. Empty when
    // every header may be sent.
    static QString header_problem(const std::vector<Header>& headers);

    // Each header set as a raw header, in order; a later one of the same name
    // replaces an earlier one.
    static void set_raw_headers(QNetworkRequest& request, const std::vector<Header>& headers);

    // The headers as they go out now: a header with a source takes the value
    // the source gives now (see header_source). Called on the GUI thread
    // right before the request is handed to the network layer, so that a
    // request that waited for a transfer slot goes with a fresh value.
    static std::vector<Header> sent_headers(const std::vector<Header>& headers);

protected:
    // Aborts the reply (a failure with status 0) once it has moved no byte
    // either way for the engine's inactivity limit (see inactivity_limit.h;
    // `of` watches the replies of the manager that made it). GUI thread,
    // right after the reply was made.
    void limit_inactivity(QNetworkReply* reply, inactivity_limit& of) const;

    // A file transfer's reply, made with the least busy of the engine's
    // managers and watched by its inactivity limit. GUI thread, in a slot.
    QNetworkReply* send_transfer(const manager_pool::make_reply& make) {
        return transfers_.send(make, inactivity_limit_ms_.load());
    }

    manager_pool transfers_;
    // After the managers, so destroyed first: the transfers still waiting go
    // uncalled, and those the managers' replies end find them gone.
    std::shared_ptr<transfer_slots> slots_;

private:
    std::atomic<int> inactivity_limit_ms_{static_cast<int>(default_inactivity_limit.count())};
};

}  // namespace qv
