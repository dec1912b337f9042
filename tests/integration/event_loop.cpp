#include "event_loop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "qt_test_support.h"

namespace qv::test {

QApplication& integration_app() { return test_app(); }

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
