#include "platform/qt/inactivity_limit.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace qv {

struct inactivity_limit::manager_use {
    QElapsedTimer clock;
    int moving = 0;          // replies that moved a byte and have not ended
    qint64 last_end_ms = 0;  // on clock
};

namespace {

struct reply_use {
    qint64 last_ms = 0;  // its start, then its last byte moved
    bool moved = false;
    bool ended = false;
};

}  // namespace

inactivity_limit::inactivity_limit() : use_(std::make_shared<manager_use>()) { use_->clock.start(); }

void inactivity_limit::watch(QNetworkReply* reply, int limit_ms) {
    if (limit_ms <= 0) return;
    const std::shared_ptr<manager_use> use = use_;
    auto mine = std::make_shared<reply_use>();
    mine->last_ms = use->clock.elapsed();
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    const auto moved = [use, mine] {
        mine->last_ms = use->clock.elapsed();
        if (mine->moved || mine->ended) return;
        mine->moved = true;
        ++use->moving;
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, moved);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, moved);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, moved);
    // A reply that goes without finishing frees its connection too.
    const auto end = [use, mine] {
        if (mine->ended) return;
        mine->ended = true;
        if (mine->moved) --use->moving;
        use->last_end_ms = use->clock.elapsed();
    };
    QObject::connect(reply, &QNetworkReply::finished, timer, [end, timer] {
        end();
        timer->stop();
    });
    QObject::connect(timer, &QObject::destroyed, end);
    // Wakes once per limit at most, and only then looks at the clock.
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timer, use, mine, limit_ms] {
        const qint64 now = use->clock.elapsed();
        qint64 idle = now - mine->last_ms;
        if (!mine->moved) idle = use->moving >= connections_per_host ? 0 : now - std::max(mine->last_ms, use->last_end_ms);
        if (idle >= limit_ms) {
            reply->abort();
        } else {
            timer->start(static_cast<int>(limit_ms - idle));
        }
    });
    timer->start(limit_ms);
}

}  // namespace qv
