// Result recorders of the network layer's tests: what an HTTP operation
// delivered, how often, and on which thread.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/results.h"

namespace qv::test {

struct http_outcome {
    int calls = 0;
    int status = -1;
    std::vector<Header> headers;
    std::string body;
    long long size = -1;
    std::vector<Progress> progress;
    bool on_gui_thread = false;
    bool progress_on_gui_thread = true;

    bool done() const { return calls > 0; }
};

// Runs a real event loop (deferred deletions included) until done() holds or
// the bound passes; done()'s last value.
template <typename Done>
bool run_loop_until(Done done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (done()) return true;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    tick.start(1);
    loop.exec();
    return done();
}

// Lets the loop run the work that is already due.
inline void run_loop_briefly() {
    int turns = 0;
    run_loop_until([&] { return ++turns > 3; });
}

inline bool on_gui_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

inline std::shared_ptr<HttpResult> record(const std::shared_ptr<http_outcome>& out) {
    return std::make_shared<lambda_http_result>([out](int status, const std::vector<Header>& headers, std::string body) {
        ++out->calls;
        out->status = status;
        out->headers = headers;
        out->body = std::move(body);
        out->on_gui_thread = on_gui_thread();
    });
}

inline std::shared_ptr<HttpProgressResult> record_transfer(const std::shared_ptr<http_outcome>& out) {
    return std::make_shared<lambda_http_progress_result>(
        [out](Progress p) {
            out->progress.push_back(p);
            out->progress_on_gui_thread = out->progress_on_gui_thread && on_gui_thread();
        },
        [out](int status, const std::vector<Header>& headers, long long size) {
            ++out->calls;
            out->status = status;
            out->headers = headers;
            out->size = size;
            out->on_gui_thread = on_gui_thread();
        });
}

}  // namespace qv::test
