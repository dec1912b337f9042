#include "platform/qt/app/application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/qt/app/app_setup.h"
#include "platform/qt/app/data_dir_lock.h"
#include "platform/qt/app/main_window.h"
#include "platform/qt/forms/screen_fit.h"
#include "platform/qt/jump_ui.h"
#include "platform/qt/malloc_arenas.h"
#include "platform/qt/qt_os_io.h"
#include "platform/qt/qt_worker.h"
#include "platform/qt/tcp_no_delay.h"
#include "platform/qt/views/open_copy.h"
#include "platform/qt/views/view.h"
#include "ui/root_viewmodel.h"

namespace qv {

namespace {

void report_start_failure(const QString& text) {
    std::fprintf(stderr, "zelvo: %s\n", text.toUtf8().constData());
    // Offscreen and test runs have nobody to click a message box away.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Zelvo"), text);
}

// How long the shut-down waits for the tree's last change to be written: a
// write of a large tree, or one behind a keyring write that waits for its
// own limit, still lands; a write still running then is completed anyway.
constexpr auto last_write_limit = std::chrono::seconds(10);

// While the shut-down waits, the calls posted to the application object
// (the screens' updates and new screens, which would only be dropped with it
// later) are dropped at once: only the network's own events run.
class posted_calls_dropped : public QObject {
public:
    posted_calls_dropped() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall;
    }
};

// Runs the GUI thread's network events until the services have written the
// tree's last change, or the limit has passed: a file move still running (its
// delete on the store) is answered on this thread before that change is
// made. The answer may come after the limit; it then reaches only the shared
// flag, which a short timer reads here.
void write_last_change(RootViewmodel& root) {
    auto written = std::make_shared<std::atomic<bool>>(false);
    root.close([written] { *written = true; });
    const posted_calls_dropped dropped;
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (*written || waited.elapsed() >= std::chrono::milliseconds(last_write_limit).count()) loop.quit();
    });
    look.start(10);
    loop.exec();
}

}  // namespace

int run_application(int argc, char** argv, const application_hooks& hooks) {
    // Process-wide: from here on every TCP connection of the process, Qt's
    // HTTP connections among them, sends small writes at once (TCP_NODELAY),
    // so that a request's body does not wait ~40 ms behind its head for the
    // server's delayed acknowledgement. It replaces the C library's connect();
    // see tcp_no_delay.h.
    enable_tcp_no_delay();
    // Process-wide too, before any thread starts: two allocator heaps, so
    // that memory one thread frees is not kept resident for it alone while
    // another thread allocates afresh; see malloc_arenas.h.
    limit_malloc_arenas();
    register_resources();
    // The screens draw with Qt's raster engine only, never with OpenGL; left
    // to itself the X11 platform plugin loads the system's GL driver at start
    // (under a software renderer some 45 MiB resident, most of a signed-in
    // program's memory). A GL integration named by the user still wins.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/icon.png")));
    QCoreApplication::setApplicationName(QString::fromLatin1(application_name));
    QCoreApplication::setOrganizationName(QString::fromLatin1(organisation_name));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(organisation_domain));
    install_style_sheet(*app);
    install_application_font(*app);

    const QString data_dir = prepare_data_dir();
    if (data_dir.isEmpty()) {
        report_start_failure(QStringLiteral("The data folder cannot be created."));
        return exit_no_data_dir;
    }
    data_dir_lock lock(data_dir);
    if (!lock.held() && !lock.held_elsewhere()) {
        report_start_failure(QStringLiteral("Zelvo cannot use the data folder %1: %2.").arg(data_dir, lock.problem()));
        return exit_lock_file_unusable;
    }
    if (!lock.held()) {
        report_start_failure(QStringLiteral("Zelvo is already running with the data folder %1.").arg(data_dir));
        return exit_already_running;
    }
    close_data_dir(data_dir);
    const std::string data_path = data_dir.toStdString();

    auto os_io = std::make_shared<qt_os_io>(*app, data_path);
    auto window = std::make_unique<MainWindow>();
    fit_window(*window, QSize(window_width, window_height));
    window->show();
    std::shared_ptr<View> shell = std::make_shared<view>(*window, os_io, hooks.explorer);
    std::shared_ptr<Worker> worker = std::make_shared<qt_worker>();
    std::shared_ptr<UiCallback> ui = std::make_shared<jump_ui>();
    std::shared_ptr<RootViewmodel> root =
        RootViewmodel::create(worker, data_path, 24, os_io, shell, ScreenType::desktop, ui, os_io);

    running_application running{app.get(), window.get(), data_dir, os_io, shell, root};
    if (hooks.started) hooks.started(running);
    running = {};

    const int result = QApplication::exec();

    // A file still being copied for opening is dropped: its answer would
    // reach the GUI thread after the application object is gone.
    finish_open_copies();
    // What changed in the tree's last second, and what the running file moves
    // change, is written while both threads and this thread's events still
    // run.
    write_last_change(*root);
    // Both threads stop before anything their results reach goes. The IO
    // thread first, while this function still holds the qt_os_io: its
    // running file task completes (a snapshot write is never cut off), the
    // queued ones are dropped, and none of their captured references can be
    // the last one and end the qt_os_io on the IO thread. Releasing the root
    // then ends the services' task loop, and the worker joins the model
    // thread; what it still posts to the IO thread is dropped.
    worker.reset();
    ui.reset();
    os_io->stop_io_thread();
    root.reset();
    shell.reset();
    window.reset();
    os_io.reset();
    app.reset();
    return result;
}

}  // namespace qv
