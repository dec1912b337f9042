// The CancellationToken of one HTTP transfer of the desktop platform.
//
// Made with make_shared by the network engines and handed to the caller. The
// transfer's reply is stored once, on the GUI thread, when the request is
// issued there; the token owns it from then on and schedules its deletion when
// the last holder lets go (from any thread), which ends a transfer still
// running. cancel() may be called from any thread and returns at once: it
// marks the token cancelled, so a transfer not yet sent is never sent, and
// asks the GUI thread to abort the reply if there is one; the transfer then
// reports a failure. Cancelling a finished transfer does nothing.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>

#include "platform/results.h"

class QNetworkReply;

namespace qv {

class network_cancellation_token : public CancellationToken,
                                   public std::enable_shared_from_this<network_cancellation_token> {
public:
    ~network_cancellation_token() override;
    void cancel() override;

    // GUI thread only. A token takes exactly one reply.
    void setReplyOnGuiThread(QNetworkReply* reply);
    QNetworkReply* reply() const;

    // True once cancel() was called; readable from any thread.
    bool cancelled() const { return cancelled_.load(); }

private:
    // Guarded so that a reply deleted with its manager is never touched again.
    QPointer<QNetworkReply> reply_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace qv
