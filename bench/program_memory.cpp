// The real program (run_application) in this process, with a fresh data
// folder: it signs in through its form as a user would, waits for the end of
// the sign-in's listing (the root's "Please wait..." row gives way to the
// listed rows) and, when a folder is named, expands that top-level folder and
// waits until its rows are painted. It prints, with the process's CPU time:
//   - the time from the Login click to the root's rows;
//   - the peak resident size (VmHWM) and the current one (VmRSS) signed in
//     and with the folder expanded;
//   - the expansion's time to rows painted and the longest stall of the GUI
//     thread from the expansion until a second after it was painted;
//   - the time from End, Home, PageDown, a click on a row and a drag of the
//     scroll bar to the viewport's repaint (the median of five each).
// Run it under Xvfb, against the test stack:
//
//   STACK_DIR=... xvfb-run -a build/bench/program_memory USER [FOLDER ROWS]
//
// (USER 1 or 2, the stack's test users), or against bench/listing_server:
//
//   xvfb-run -a build/bench/program_memory --server http://127.0.0.1:PORT CONTAINER [FOLDER ROWS]
//
// (CONTAINER flat-1000000, nested-100000, ...; the password is the server's
// default). FOLDER is a top-level folder ("bulk" in flat-N) and ROWS the rows
// it holds.
//
// --floor first (or last) before the other arguments measures Qt's own floor
// (expansion_floor.h: a tree set up as the explorer's over a trivial model of
// the same rows) in the same way, just before (or after) the program's
// expansion, and prints it on a line of its own ("floor expansion ...")
// instead of the input times; bench/expansion_rounds.py runs it in rounds.
//
// ZELVO_BENCH_PERF_CTL=FIFO profiles the expansion alone: the bench tells a
// `perf record -D -1 --control fifo:FIFO` to record from the expansion until
// its longest stall is known.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QModelIndex>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include "gui_driver.h"
#include "scenario_kit.h"
#include "cpu_time.h"
#include "expansion_floor.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point from) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - from).count();
}

// A field of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

void report(const char* moment) {
    std::printf("%-30s VmHWM %7.1f MiB   VmRSS %7.1f MiB   CPU %6.2f s\n", moment, status_kib("VmHWM") / 1024.0,
                status_kib("VmRSS") / 1024.0, cpu_seconds());
    std::fflush(stdout);
}

// Counts the paints of a widget.
class paint_counter : public QObject {
public:
    explicit paint_counter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The longest gap between two turns of the GUI thread's event loop, seen
// through a timer due every millisecond.
class stall_meter {
public:
    stall_meter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = clock_type::now();
            longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
    }
    void start() {
        longest_ = 0;
        last_ = clock_type::now();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    clock_type::time_point last_;
    double longest_ = 0;
};

// Sends a command ("enable", "disable") to perf's control FIFO, when one is named.
void perf_control(const char* command) {
    const char* fifo = std::getenv("ZELVO_BENCH_PERF_CTL");
    if (!fifo) return;
    if (FILE* control = std::fopen(fifo, "w")) {
        std::fprintf(control, "%s\n", command);
        std::fclose(control);
    }
}

// Turns the event loop until `done` holds (checked after every turn); false after `ms`.
template <typename Done>
bool turn_until(Done done, int ms) {
    const auto from = clock_type::now();
    QTimer beat;  // wakes the loop even when nothing else happens
    beat.start(1);
    while (!done()) {
        if (ms_since(from) > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Milliseconds from `input` to the end of the viewport's next paint.
template <typename Input>
double to_repaint(paint_counter& counter, Input input) {
    QCoreApplication::processEvents();
    const int before = counter.paints;
    const auto from = clock_type::now();
    input();
    if (!turn_until([&] { return counter.paints > before; }, 5000)) return -1;
    return ms_since(from);
}

template <typename Input>
double median_to_repaint(paint_counter& counter, Input input) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) times.push_back(to_repaint(counter, [&] { input(i); }));
    std::sort(times.begin(), times.end());
    return times[2];
}

// Where the scroll bar's handle is.
QPoint handle_centre(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
}

// One expansion: from `expand` until the node shows `rows` rows and the
// viewport has painted, and the longest stall of the GUI thread until a
// second after that.
struct expansion {
    bool painted = false;
    double to_painted = 0;
    double longest = 0;
    double cpu = 0;
};

template <typename Expand>
expansion measure_expansion(QTreeView* view, const QModelIndex& node, int rows, Expand expand) {
    paint_counter counter(view->viewport());
    stall_meter stalls;
    expansion result;
    // The paints so far when the rows came: a paint of the placeholder row
    // before them does not count.
    int paints_when_listed = -1;
    const auto listed = [&] {
        if (paints_when_listed < 0 && node.model()->rowCount(node) >= rows) paints_when_listed = counter.paints;
    };
    const QMetaObject::Connection inserted =
        QObject::connect(node.model(), &QAbstractItemModel::rowsInserted, view, [&](const QModelIndex& parent) {
            if (parent == node) listed();
        });
    const double cpu_expand = cpu_seconds();
    stalls.start();
    const auto expanded = clock_type::now();
    expand();  // what a click on its arrow does
    listed();
    result.painted = turn_until([&] { return paints_when_listed >= 0 && counter.paints > paints_when_listed; }, 600000);
    QObject::disconnect(inserted);
    result.to_painted = ms_since(expanded);
    turn_until([] { return false; }, 1000);
    result.longest = stalls.stop();
    result.cpu = cpu_seconds() - cpu_expand;
    return result;
}

void measure_inputs(QTreeView* view) {
    paint_counter counter(view->viewport());
    const double end = median_to_repaint(counter, [&](int) {
        QTest::keyClick(view, Qt::Key_Home);
        QCoreApplication::processEvents();
        QTest::keyClick(view, Qt::Key_End);
    });
    const double home = median_to_repaint(counter, [&](int) {
        QTest::keyClick(view, Qt::Key_End);
        QCoreApplication::processEvents();
        QTest::keyClick(view, Qt::Key_Home);
    });
    const double page_down = median_to_repaint(counter, [&](int) { QTest::keyClick(view, Qt::Key_PageDown); });
    const double click = median_to_repaint(counter, [&](int i) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(40, 10 + 20 * (i + 1)));
    });
    QScrollBar* bar = view->verticalScrollBar();
    const double drag = median_to_repaint(counter, [&](int i) {
        const QPoint from = handle_centre(bar);
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        // QTest's move carries no pressed button: the drag's move is sent as it comes from the window system.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 40 + 20 * i), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(0, 40 + 20 * i));
    });
    std::printf("input to repaint: End %.1f ms, Home %.1f ms, PageDown %.1f ms, click %.1f ms, scroll-bar drag %.1f ms\n",
                end, home, page_down, click, drag);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::test;
    qv::test::stack_env server;
    stack_user user;
    bool floor_first = false, floor_last = false;
    if (argc >= 3 && std::string(argv[1]) == "--floor") {
        floor_first = std::string(argv[2]) == "first";
        floor_last = !floor_first;
        argc -= 2;
        argv += 2;
    }
    int at = 1;
    if (argc >= 4 && std::string(argv[1]) == "--server") {
        server.auth_url = std::string(argv[2]) + "/v2.0/tokens";
        server.account_url = argv[2];
        user.email = argv[3];
        user.password = "secret";
        at = 4;
    } else if (argc >= 2) {
        std::string why;
        const auto& stack = current_stack(&why);
        if (!stack) {
            std::fprintf(stderr, "no test stack: %s\n", why.c_str());
            return 2;
        }
        const size_t n = std::strtoul(argv[1], nullptr, 10);
        if (n < 1 || n > stack->users.size()) {
            std::fprintf(stderr, "no test user %s\n", argv[1]);
            return 2;
        }
        server = *stack;
        user = stack->users[n - 1];
        at = 2;
    }
    if (at == 1 || (argc != at && argc != at + 2)) {
        std::fprintf(stderr, "usage: program_memory [--floor first|last] USER(1|2) [FOLDER ROWS]\n"
                             "       program_memory [--floor first|last] --server URL CONTAINER [FOLDER ROWS]\n");
        return 2;
    }
    const QString folder = argc == at + 2 ? QString::fromLocal8Bit(argv[at]) : QString();
    const int rows = argc == at + 2 ? std::atoi(argv[at + 1]) : 0;

    QTemporaryDir home;
    if (!home.isValid()) return 2;
    use_scratch_home(home.path(), server);
    bool done = false;
    const int code = run_program([&](qv::running_application&) {
        report("started");
        // The root keeps its "Please wait..." row until the sign-in's listing
        // has been merged (an empty container then shows no row); the folder
        // named is among the rows then.
        const auto root_shown = [&folder] {
            const QModelIndex root = row_named(QStringLiteral("root"), {});
            return root.isValid() && !child_names(root).contains(QStringLiteral("Please wait...")) &&
                   (folder.isEmpty() || row_named(folder, root).isValid());
        };
        if (!wait_for([] { return line_edit(QStringLiteral("Email")) && button(QStringLiteral("Login")); })) return;
        QCoreApplication::processEvents();
        const double cpu_before = cpu_seconds();
        const auto clicked = clock_type::now();
        if (!sign_in_by_form(user, false) || !turn_until(root_shown, 600000)) {
            std::fprintf(stderr, "the sign-in did not list the root\n");
            return;
        }
        std::printf("login click to the root's rows: %.0f ms (CPU %.2f s)\n", ms_since(clicked),
                    cpu_seconds() - cpu_before);
        QTest::qWait(3000);  // the snapshot written after the listing
        report("signed in, root listed");
        if (folder.isEmpty()) {
            done = true;
            return;
        }
        const QModelIndex root = row_named(QStringLiteral("root"), {});
        QModelIndex node = row_named(folder, root);
        if (!node.isValid()) {
            std::fprintf(stderr, "no folder %s under the root: %s\n", argv[at],
                         child_names(root).join(QStringLiteral(", ")).toLocal8Bit().constData());
            return;
        }
        QTreeView* view = tree();
        view->window()->resize(900, 700);
        QCoreApplication::processEvents();
        std::vector<expansion> floors;
        const auto floor = [&] {
            bench::expansion_floor shown(folder, rows, view->size());
            QCoreApplication::processEvents();
            floors.push_back(measure_expansion(shown.tree(), shown.model().folder(), rows, [&] { shown.expand(); }));
        };
        if (floor_first) floor();
        perf_control("enable");
        const expansion program = measure_expansion(view, node, rows, [&] { view->expand(node); });
        perf_control("disable");
        if (!program.painted) {
            std::fprintf(stderr, "%s shows %d rows, not %d\n", argv[at], node.model()->rowCount(node), rows);
            return;
        }
        if (floor_last) floor();
        std::printf("expansion to rows painted: %.1f ms, longest GUI stall %.1f ms (CPU %.2f s)\n", program.to_painted,
                    program.longest, program.cpu);
        for (const expansion& f : floors)
            std::printf("floor expansion to rows painted: %.1f ms, longest GUI stall %.1f ms (CPU %.2f s)\n",
                        f.to_painted, f.longest, f.cpu);
        std::fflush(stdout);
        if (!floors.empty()) {
            done = floors.front().painted;
            return;
        }
        QTest::qWait(1000);
        report("folder expanded");
        // ZELVO_BENCH_SHOT=PATH.png keeps a picture of the window as expanded.
        if (const char* shot = std::getenv("ZELVO_BENCH_SHOT")) view->window()->grab().save(QString::fromLocal8Bit(shot));
        view->setFocus();
        view->setCurrentIndex(node.model()->index(0, 0, node));
        measure_inputs(view);
        done = true;
    });
    std::printf("exit code %d\n", code);
    return done && code == 0 ? 0 : 1;
}
