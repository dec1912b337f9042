// One sign-in of the real program (run_application) in this process, with a
// fresh data folder, against bench/listing_server: the form is filled in as
// a user types, and the time runs from the Login click until the root shows
// the row FOLDER (the sign-in's listing merged and shown). It prints one line
//
//   rows S  cpu C  gui_cpu G  peak P
//
// rows: seconds from the click to the row; cpu: the process's CPU seconds
// over the same span; gui_cpu: the GUI thread's share of them; peak: the
// process's peak resident MiB then. Run it under Xvfb:
//
//   xvfb-run -a build/bench/program_sign_in http://127.0.0.1:PORT CONTAINER FOLDER
//
// (CONTAINER flat-1000000 with FOLDER "bulk", nested-1000000 with
// "projects 0", ...; the password is the server's default). bench/program_rounds.py
// runs it in rounds beside bench/headless_sign_in.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QAbstractItemModel>
#include <QModelIndex>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "gui_driver.h"
#include "scenario_kit.h"
#include "cpu_time.h"

namespace {

QModelIndex child_named(const QAbstractItemModel& model, const QString& name, const QModelIndex& parent) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (index.data().toString() == name) return index;
    }
    return {};
}

double peak_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::test;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER_URL CONTAINER FOLDER\n", argv[0]);
        return 2;
    }
    stack_env server;
    server.auth_url = std::string(argv[1]) + "/v2.0/tokens";
    server.account_url = argv[1];
    stack_user user;
    user.email = argv[2];
    user.password = "secret";
    const QString folder = QString::fromLocal8Bit(argv[3]);

    QTemporaryDir home;
    if (!home.isValid()) return 2;
    use_scratch_home(home.path(), server);
    bool done = false;
    const int code = run_program([&](qv::running_application&) {
        if (!wait_for([] { return line_edit(QStringLiteral("Email")) && button(QStringLiteral("Login")); })) return;
        type_into(line_edit(QStringLiteral("Email")), QString::fromStdString(user.email));
        type_into(line_edit(QStringLiteral("Password")), QString::fromStdString(user.password));
        QAbstractButton* login = button(QStringLiteral("Login"));
        if (!login) return;
        QCoreApplication::processEvents();

        using clock = std::chrono::steady_clock;
        const double cpu_before = cpu_seconds();
        const double gui_before = thread_cpu_seconds();
        const auto clicked = clock::now();
        // The click on the monotonic clock, to place it in a profile's
        // timeline (perf record -k CLOCK_MONOTONIC).
        std::fprintf(stderr, "clicked at %.6f\n", std::chrono::duration<double>(clicked.time_since_epoch()).count());
        click(login);
        // A look every 2 ms, as the headless client's, and a light one: the
        // tree is looked for among the widgets only until it is found, then
        // only the root's rows are read. The loop otherwise runs as the
        // program's.
        double rows = -1;
        QEventLoop loop;
        QTimer look;
        look.setInterval(2);
        QPointer<QTreeView> view;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!view) view = tree();
            const QAbstractItemModel* model = view ? view->model() : nullptr;
            if (!model) return;
            const QModelIndex root = child_named(*model, QStringLiteral("root"), {});
            if (root.isValid() && child_named(*model, folder, root).isValid()) {
                rows = std::chrono::duration<double>(clock::now() - clicked).count();
                loop.quit();
            }
        });
        look.start();
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        if (rows < 0) {
            std::fprintf(stderr, "the root did not show %s\n", argv[3]);
            return;
        }
        std::printf("rows %.3f  cpu %.3f  gui_cpu %.3f  peak %.1f\n", rows, cpu_seconds() - cpu_before,
                    thread_cpu_seconds() - gui_before, peak_mib());
        std::fflush(stdout);
        done = true;
    });
    return done && code == 0 ? 0 : 1;
}
