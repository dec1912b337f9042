// The program's memory with a folder of 100,000 files shown: the real model
// and services over the test kit's fake store, the root folder's viewmodel
// and the explorer in a shown main window (offscreen), as after a sign-in.
// One run; the counters give the resident set (VmRSS, and the peak VmHWM) at
// each stage, so that the fake store's own share (it holds every object in
// this process) can be told from the program's. Run it under
// `/usr/bin/time -v` for the process's peak as the system sees it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <QMainWindow>

#include "offscreen_bench_main.h"
#include "platform/qt/views/view.h"
#include "support/recording_viewmodel.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"

namespace {

using namespace qv;
using namespace qv::test;

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

void explorer_shows_a_large_folder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        services_stack stack;
        for (int i = 0; i < count; ++i)
            stack.store.put(services_stack::user, "IMG_" + std::to_string(100000 + i) + (i % 3 ? ".jpg" : ".mov"),
                            "x");
        state.counters["store_filled_rss_mib"] = status_mib("VmRSS");
        if (!stack.sign_in()) state.SkipWithError("sign-in failed");
        auto root = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                          nullptr, 0);
        bool loaded = false;
        root->load_folder([&] { loaded = true; });
        stack.wait_until([&] { return loaded; });
        state.counters["signed_in_rss_mib"] = status_mib("VmRSS");

        QMainWindow window;
        auto shell = std::make_unique<view>(window, nullptr);
        auto other = std::make_shared<recording_viewmodel>();
        shell->show_explorer(root, root, other, other, other);
        auto explorer = std::dynamic_pointer_cast<file_explorer>(shell->top());
        window.show();
        const bool shown = stack.wait_until([&] {
            QCoreApplication::processEvents();
            QAbstractItemModel& model = explorer->item_model();
            return model.rowCount(model.index(0, 0)) == count;
        });
        if (!shown) state.SkipWithError("rows missing");
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        state.counters["shown_rss_mib"] = status_mib("VmRSS");
        state.counters["peak_rss_mib"] = status_mib("VmHWM");
        explorer.reset();
        shell.reset();
        root.reset();
        stack.settle();
    }
    state.counters["rows"] = count;
}
BENCHMARK(explorer_shows_a_large_folder)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_offscreen_benchmarks(argc, argv); }
