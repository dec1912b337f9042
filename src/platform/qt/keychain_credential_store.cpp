#include "platform/qt/keychain_credential_store.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <functional>
#include <optional>

namespace qv {

namespace {

// Starts the job and waits for it at most time_limit; the job's error code, or
// nothing when it did not finish in time. on_finish, when given, runs in the
// finish handler (the job deletes itself after that turn).
std::optional<QKeychain::Error> run_bounded(QKeychain::Job* job, std::chrono::milliseconds time_limit,
                                            const std::function<void(QKeychain::Job*)>& on_finish = {}) {
    std::optional<QKeychain::Error> outcome;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context: once the call returns, a late finish reaches nobody.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome = done->error();
        if (on_finish) on_finish(done);
        loop.quit();
    });
    job->setInsecureFallback(false);
    job->start();
    timer.start(static_cast<int>(time_limit.count()));
    if (!outcome) loop.exec();
    return outcome;
}

}  // namespace

keychain_credential_store::keychain_credential_store(std::string service, std::chrono::milliseconds time_limit)
    : service_(std::move(service)), time_limit_(time_limit) {}

bool keychain_credential_store::store(const std::string& key, const std::string& secret) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
    job->setKey(QString::fromStdString(key));
    job->setBinaryData(QByteArray(secret.data(), static_cast<int>(secret.size())));
    std::optional<QKeychain::Error> outcome = run_bounded(job, time_limit_);
    return outcome && *outcome == QKeychain::NoError;
}

bool keychain_credential_store::remove(const std::string& key) {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service_));
    job->setKey(QString::fromStdString(key));
    std::optional<QKeychain::Error> outcome = run_bounded(job, time_limit_);
    return outcome && (*outcome == QKeychain::NoError || *outcome == QKeychain::EntryNotFound);
}

CredentialStore::lookup_result keychain_credential_store::lookup(const std::string& key) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    job->setKey(QString::fromStdString(key));
    lookup_result result;
    std::optional<QKeychain::Error> outcome = run_bounded(job, time_limit_, [&result](QKeychain::Job* done) {
        if (done->error() != QKeychain::NoError) return;
        QByteArray bytes = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
        result.secret.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    });
    if (!outcome) return {lookup_status::unavailable, {}};
    if (*outcome == QKeychain::NoError) return {lookup_status::found, result.secret};
    if (*outcome == QKeychain::EntryNotFound) return {lookup_status::not_found, {}};
    return {lookup_status::unavailable, {}};
}

}  // namespace qv
