// The program's own peak memory against the local test stack: the real
// program (run_application) in this process, with a fresh data folder, signs
// in through its form as a user would, waits for the root's listing and, when
// a folder is named, expands that top-level folder and waits until its rows
// are shown. It prints the process's peak resident size (VmHWM) and current
// one (VmRSS) after the sign-in and after the expansion. Run it under Xvfb
// with the stack running:
//
//   STACK_DIR=... xvfb-run -a build/bench/program_memory USER [FOLDER ROWS]
//
// USER is 1 (the first test user) or 2 (the second), FOLDER a top-level
// folder of that user's container and ROWS the rows it holds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QModelIndex>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "gui_driver.h"
#include "scenario_kit.h"

namespace {

// A field of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

void report(const char* moment) {
    std::printf("%-28s VmHWM %7.1f MiB   VmRSS %7.1f MiB\n", moment, status_kib("VmHWM") / 1024.0,
                status_kib("VmRSS") / 1024.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::test;
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s USER(1|2) [FOLDER ROWS]\n", argv[0]);
        return 2;
    }
    std::string why;
    const auto& stack = current_stack(&why);
    if (!stack) {
        std::fprintf(stderr, "no test stack: %s\n", why.c_str());
        return 2;
    }
    const size_t user = std::strtoul(argv[1], nullptr, 10);
    if (user < 1 || user > stack->users.size()) {
        std::fprintf(stderr, "no test user %s\n", argv[1]);
        return 2;
    }
    const QString folder = argc == 4 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int rows = argc == 4 ? std::atoi(argv[3]) : 0;

    QTemporaryDir home;
    if (!home.isValid()) return 2;
    use_scratch_home(home.path(), *stack);
    bool done = false;
    const int code = run_program([&](qv::running_application&) {
        report("started");
        // The root's listing is shown when its waiting row has gone (an empty container shows no row).
        const auto root_shown = [] {
            const QModelIndex root = row_named(QStringLiteral("root"), {});
            return root.isValid() && !child_names(root).contains(QStringLiteral("Please wait..."));
        };
        if (!sign_in_by_form(stack->users[user - 1], false) || !wait_for(root_shown, 600000)) {
            std::fprintf(stderr, "the sign-in did not list the root\n");
            return;
        }
        QTest::qWait(2000);  // what the sign-in still does after its listing
        report("signed in, root listed");
        if (folder.isEmpty()) {
            done = true;
            return;
        }
        const QModelIndex root = row_named(QStringLiteral("root"), {});
        QModelIndex node;
        if (!wait_for([&] { return (node = row_named(folder, root)).isValid(); }, 600000)) {
            std::fprintf(stderr, "no folder %s under the root: %s\n", argv[2],
                         child_names(root).join(QStringLiteral(", ")).toLocal8Bit().constData());
            return;
        }
        tree()->expand(node);  // what a click on its arrow does
        if (!wait_for([&] { return node.model()->rowCount(node) >= rows; }, 600000)) {
            std::fprintf(stderr, "%s shows %d rows, not %d\n", argv[2], node.model()->rowCount(node), rows);
            return;
        }
        QTest::qWait(2000);  // laid out, its columns fitted and painted
        report("folder expanded");
        done = true;
    });
    std::printf("exit code %d\n", code);
    return done && code == 0 ? 0 : 1;
}
