#include "event_loop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/qt/tcp_no_delay.h"
#include "qt_test_support.h"

namespace qv::test {

QApplication& integration_app() {
    // The suite runs the client against the stack as the program does, with
    // its process-wide TCP_NODELAY.
    enable_tcp_no_delay();
    // Inside the running program (the scenarios) its own application object
    // serves: a second one would start a new list of widgets, and the
    // program's windows would drop out of QApplication::allWidgets().
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    return test_app();
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    integration_app();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace qv::test
