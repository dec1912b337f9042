#include "platform/qt/keychain_credential_store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <qt5keychain/keychain.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace qv {

namespace {

// QtKeychain queues its jobs through one executor object that lives in the
// thread of first use and needs that thread's event loop for ever after. So
// every job runs on one thread of its own with a running loop, started on
// first use and stopped when the application object goes; the calling thread
// (the IO thread, which has no loop) only waits, with a time limit.
std::mutex keychain_thread_mutex;
QThread* keychain_thread = nullptr;
QObject* keychain_context = nullptr;  // lives in keychain_thread
bool keychain_thread_stopped = false;

void stop_keychain_thread() {
    std::lock_guard<std::mutex> lock(keychain_thread_mutex);
    keychain_thread_stopped = true;
    if (!keychain_thread) return;
    keychain_thread->quit();
    keychain_thread->wait();
    delete keychain_context;
    delete keychain_thread;
    keychain_context = nullptr;
    keychain_thread = nullptr;
}

// Runs fn on the keychain thread; false once the application object is gone.
bool post_to_keychain_thread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(keychain_thread_mutex);
    if (keychain_thread_stopped || !QCoreApplication::instance()) return false;
    if (!keychain_thread) {
        keychain_thread = new QThread;
        keychain_context = new QObject;
        keychain_context->moveToThread(keychain_thread);
        keychain_thread->start();
        qAddPostRoutine(stop_keychain_thread);
    }
    QMetaObject::invokeMethod(keychain_context, std::move(fn), Qt::QueuedConnection);
    return true;
}

// The answer of one job, shared by the job (which may finish late) and the waiter.
template <typename T>
class pending_answer {
public:
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
        cv_.notify_all();
    }
    std::optional<T> wait_for(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, limit, [this] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
};

struct job_outcome {
    QKeychain::Error error = QKeychain::OtherError;
    std::string secret;  // a read job's data
};

using make_job = std::function<QKeychain::Job*()>;

// Makes and runs the job on the keychain thread; nothing when it did not
// finish within the limit.
std::optional<job_outcome> run_job(make_job make, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<pending_answer<job_outcome>>();
    bool posted = post_to_keychain_thread([make = std::move(make), answer] {
        QKeychain::Job* job = make();
        job->setInsecureFallback(false);  // never a plain file
        QObject::connect(job, &QKeychain::Job::finished, [answer](QKeychain::Job* done) {
            job_outcome outcome;
            outcome.error = done->error();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && !outcome.error) {
                QByteArray bytes = read->binaryData();
                outcome.secret.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
            }
            answer->set(std::move(outcome));
        });
        job->start();  // deletes itself once finished
    });
    if (!posted) return std::nullopt;
    return answer->wait_for(limit);
}

// The making of a job of kind J on one key of the service.
template <typename J>
std::function<J*()> keyed_job(const std::string& service, const std::string& key) {
    return [service = QString::fromStdString(service), name = QString::fromStdString(key)] {
        auto* job = new J(service);
        job->setKey(name);
        return job;
    };
}

QByteArray bytes_of(const std::string& text) { return QByteArray(text.data(), static_cast<int>(text.size())); }

}  // namespace

keychain_credential_store::keychain_credential_store(std::string service, std::chrono::milliseconds time_limit)
    : service_(std::move(service)), time_limit_(time_limit) {}

bool keychain_credential_store::store(const std::string& key, const std::string& secret) {
    std::optional<job_outcome> outcome = run_job(
        [make = keyed_job<QKeychain::WritePasswordJob>(service_, key), data = bytes_of(secret)] {
            QKeychain::WritePasswordJob* job = make();
            job->setBinaryData(data);
            return job;
        },
        time_limit_);
    return outcome && outcome->error == QKeychain::NoError;
}

bool keychain_credential_store::remove(const std::string& key) {
    std::optional<job_outcome> outcome = run_job(keyed_job<QKeychain::DeletePasswordJob>(service_, key), time_limit_);
    return outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}

CredentialStore::lookup_result keychain_credential_store::lookup(const std::string& key) {
    std::optional<job_outcome> outcome = run_job(keyed_job<QKeychain::ReadPasswordJob>(service_, key), time_limit_);
    if (!outcome) return {lookup_status::unavailable, {}};
    if (outcome->error == QKeychain::NoError) return {lookup_status::found, std::move(outcome->secret)};
    if (outcome->error == QKeychain::EntryNotFound) return {lookup_status::not_found, {}};
    return {lookup_status::unavailable, {}};
}

}  // namespace qv
