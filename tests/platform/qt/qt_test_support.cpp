/*
 * Sets up process-wide state for the tests: one application object made on first use, and guards
 * that save a limit, signal handler or umask and restore it when destroyed.
 */
#include "qt_test_support.h"

#include <QApplication>
#include <QCoreApplication>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace qv::test {

QApplication& test_app() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication refers to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "zelvo-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool pump_gui_once() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

file_size_limit::file_size_limit(unsigned long long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_soft_ = limit.rlim_cur;
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as read, so the destructor can raise the soft one again without
    // privileges.
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "cannot set the file-size limit";
}

file_size_limit::~file_size_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_soft_;
    // Limit first, handler second: in the other order a write in between could still raise
    // SIGXFSZ, now fatal by default.
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previous_handler_);
}

usual_umask::usual_umask() : previous_(::umask(022)) {}

usual_umask::~usual_umask() { ::umask(static_cast<mode_t>(previous_)); }

int permissions_of(const std::string& path) {
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0 ? static_cast<int>(entry.st_mode & 07777) : -1;
}

}  // namespace qv::test
