// Showing a large folder in the explorer's tree: the viewmodel's whole
// listing turned into rows of the item model (with the tree view attached and
// expanded, as in the explorer), progress updates spread over the folder, the
// memory per row, removals of one row, a hundred and ten thousand from
// folders of 1,000 and 100,000 rows, progress in a sub-folder beside 10,
// 1,000 and 100,000 sibling folders, and one rename, progress tick or insert
// of a row in folders of 1,000 and 100,000 rows, alone and followed by the
// explorer's fit of its columns, and a listing of a folder of 100,000 and a
// million files given again, unchanged or with one more file.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <QEvent>
#include <QPaintEvent>

#include "offscreen_bench_main.h"
#include "platform/qt/views/directory_treeview.h"
#include "platform/qt/views/folder_view.h"

namespace {

using namespace qv;

// The viewmodel as the rows see it: no thumbnails, nothing else asked.
class quiet_viewmodel : public FolderViewmodel, public FormViewmodel {
public:
    void set_view(const std::shared_ptr<FolderView>&) override {}
    int folder_id() override { return 0; }
    std::vector<uint8_t> thumbnail(int) override { return {}; }
    bool is_selected(int, int) override { return false; }
    void list_action(int, int, int) override {}
    void file_upload(std::string, std::string, std::vector<uint8_t>) override {}
    void files_upload(std::vector<std::string>, std::vector<std::string>, std::vector<std::vector<uint8_t>>) override {}
    std::shared_ptr<CombinedViewmodel> child_viewmodel(int) override { return nullptr; }
    void set_selected(bool, std::vector<int>, std::vector<int>) override {}
    int selected_file_count() override { return 0; }
    int selected_folder_count() override { return 0; }
    void preview_file(int) override {}
    void upload_all(std::string, std::vector<std::string>, std::vector<std::string>) override {}
    void save_all(std::string, std::vector<int>, std::vector<int>) override {}
    void action(int) override {}
    std::vector<Field> fields() override { return {}; }
    void on_load(const std::shared_ptr<FormView>&, const std::shared_ptr<GenericForm>&) override {}
};

// Counts a widget's paint events and the area they cover.
struct paint_counter : QObject {
    int paints = 0;
    double pixels = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels += 1.0 * r.width() * r.height();
        }
        return false;
    }
};

// The explorer's parts that the rows touch: the model with its "root" row
// (folder 0) shown in an expanded tree.
struct tree_fixture : folder_view_owner {
    tree_fixture() {
        model.set_root_shown(true);
        tree.setModel(&model);
        model.set_selection_model(tree.selectionModel());
        tree.setUniformRowHeights(true);
        tree.resize(1200, 700);
        tree.show();
        tree.expandAll();
        handle = std::shared_ptr<folder_view_owner>(this, [](folder_view_owner*) {});
        view = std::make_shared<folder_view>(std::weak_ptr<folder_view_root>(), handle, 0, vm, vm, &model, icons);
    }
    QModelIndex find_node_for_folder(int id) override { return id == 0 ? model.root_index() : QModelIndex(); }
    // The view of a direct sub-folder of the root, its node expanded.
    std::shared_ptr<folder_view> sub_view(int folder_id) {
        auto sub = std::make_shared<folder_view>(std::weak_ptr<folder_view_root>(), view, folder_id, vm, vm, &model,
                                                 icons);
        tree.expand(view->find_node_for_folder(folder_id));
        return sub;
    }

    explorer_model model;
    directory_treeview tree;
    std::shared_ptr<quiet_viewmodel> vm = std::make_shared<quiet_viewmodel>();
    std::shared_ptr<folder_view_owner> handle;  // the rows hold their owner weakly
    std::shared_ptr<const row_icon_set> icons = std::make_shared<row_icon_set>();
    std::shared_ptr<folder_view> view;
};

std::vector<file_row> listing(int count) {
    std::vector<file_row> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows[i].id = i;
        rows[i].state = i % 7 == 0 ? 4 : 0;
        rows[i].name = "IMG_" + std::to_string(100000 + i) + (i % 3 ? ".jpg" : ".mov");
        rows[i].detail = std::to_string(i % 1000) + ".4 MB";
    }
    return rows;
}

size_t heap_in_use() { return mallinfo2().uordblks; }

// A fresh tree per iteration; `cold` hands the freed heap back to the system
// first, so that every iteration pays for new memory as a first show does.
// `shared` hands the rows as the viewmodel does, its columns read in place;
// otherwise as records, which the view keeps in columns of its own.
void show_folder(benchmark::State& state, bool cold, bool shared) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<file_row> files = shared ? std::vector<file_row>{} : listing(count);
    const auto columns =
        shared ? std::make_shared<const file_store>(file_store_of(listing(count))) : nullptr;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) malloc_trim(0);
        auto fixture = std::make_unique<tree_fixture>();
        QCoreApplication::processEvents();
        const size_t before = heap_in_use();
        state.ResumeTiming();
        if (shared)
            fixture->view->on_contents_rows(std::make_shared<const folder_store>(), columns);
        else
            fixture->view->on_contents_change({}, files);
        // The tree lays the new rows out and fits its columns, as in the explorer.
        fixture->tree.resizeColumnToContents(0);
        fixture->tree.resizeColumnToContents(1);
        QCoreApplication::processEvents();
        state.PauseTiming();
        bytes = heap_in_use() - before;
        if (fixture->model.rowCount(fixture->model.root_index()) != count) state.SkipWithError("rows missing");
        fixture.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = count;
    // The view's copy of the listing and what the model and the tree keep per row.
    state.counters["bytes_per_row"] = static_cast<double>(bytes) / count;
}
BENCHMARK_CAPTURE(show_folder, warm, false, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(show_folder, cold, true, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(show_folder, shared_columns, false, true)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The tree's layout of a shown folder alone, as every change of its rows
// causes: the model's count, index and flags for each row, on a tree whose
// item table is already as large (no new memory).
void lay_out_rows(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    tree_fixture fixture;
    fixture.view->on_contents_rows(std::make_shared<const folder_store>(),
                                   std::make_shared<const file_store>(file_store_of(listing(count))));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        fixture.tree.doItemsLayout();
        benchmark::ClobberMemory();
    }
    state.counters["per_row"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(lay_out_rows)->Arg(1000000)->Unit(benchmark::kMillisecond);

void progress_updates(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    tree_fixture fixture;
    fixture.view->on_contents_change({}, listing(count));
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        // 1,000 updates spread over the whole folder, then the repaint they cause.
        for (int k = 0; k < 1000; ++k)
            fixture.view->on_file_detail_change(static_cast<int>((static_cast<long long>(k) * count) / 1000),
                                                std::to_string((k + round) % 100) + " %");
        QCoreApplication::processEvents();
        ++round;
    }
    state.counters["updates"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(progress_updates)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);


std::vector<folder_row> folder_listing(int count) {
    std::vector<folder_row> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows[i].id = 1 + i;
        rows[i].name = "Album " + std::to_string(100000 + i);
    }
    return rows;
}

// Removal of `count` rows spread evenly over a folder of `size` files, one
// notification per row as the viewmodel sends them, then the layout and
// repaint they cause. The folder is listed afresh outside the timing.
void remove_rows(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::vector<file_row> files = listing(size);
    const int stride = size / count;
    tree_fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.view->on_contents_change({}, files);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int k = 0; k < count; ++k) fixture.view->on_file_remove(k * (stride - 1) + stride / 2);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = size;
    // Seconds per removed row.
    state.counters["per_row"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(remove_rows)
    ->Args({1000, 1})
    ->Args({1000, 100})
    ->Args({100000, 1})
    ->Args({100000, 100})
    ->Args({100000, 10000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Progress ticks (or renames) of a file in an expanded sub-folder (the
// middle one of the root's folder rows) beside `siblings` other folders, each
// followed by the event loop's turn as in the program.
void subfolder_change(benchmark::State& state, bool rename) {
    const int siblings = static_cast<int>(state.range(0));
    tree_fixture fixture;
    fixture.view->on_contents_change(folder_listing(siblings + 1), {});
    QCoreApplication::processEvents();
    const int sub_id = 1 + siblings / 2;
    auto sub = fixture.sub_view(sub_id);
    const std::vector<file_row> files = listing(100);
    sub->on_contents_change({}, files);
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        if (rename) {
            file_row renamed = files[static_cast<size_t>(round % 100)];
            renamed.name += round % 200 < 100 ? "x" : "";
            sub->on_file_change(round % 100, renamed);
        } else {
            sub->on_file_detail_change(round % 100, std::to_string(round % 100) + " %");
        }
        QCoreApplication::processEvents();
        ++round;
    }
    state.counters["siblings"] = siblings;
}
BENCHMARK_CAPTURE(subfolder_change, tick, false)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(subfolder_change, rename, true)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One change of a file row in the middle of a shown folder of range(0) files,
// each followed by the event loop's turns as in the explorer: a rename (what
// the row is), a progress tick (its detail text), or an inserted row (taken
// out again outside the timing). `fit`: the sections fit their contents after
// each change of the rows, as the explorer's header does (a tick changes
// none). Counted: the viewport's paint events per change and the share of the
// viewport they cover.
enum class row_change { rename, tick, insert };

void one_row_change(benchmark::State& state, row_change change, bool fit) {
    const int count = static_cast<int>(state.range(0));
    tree_fixture fixture;
    std::vector<file_row> files = listing(count);
    fixture.view->on_contents_change({}, files);
    bool rows_changed = false;
    QObject::connect(&fixture.model, &explorer_model::rows_changed, [&rows_changed] { rows_changed = true; });
    auto settle = [&] {
        QCoreApplication::processEvents();
        if (fit && rows_changed) {
            fixture.tree.resizeColumnToContents(0);
            fixture.tree.resizeColumnToContents(1);
            QCoreApplication::processEvents();
        }
        rows_changed = false;
    };
    rows_changed = true;
    settle();
    paint_counter painted;
    fixture.tree.viewport()->installEventFilter(&painted);
    const int middle = count / 2;
    int round = 0;
    double paints = 0, pixels = 0;
    for (auto _ : state) {
        if (change == row_change::rename) {
            file_row renamed = files[static_cast<size_t>(middle)];
            renamed.name += round % 2 ? "x" : "";
            fixture.view->on_file_change(middle, renamed);
        } else if (change == row_change::tick) {
            fixture.view->on_file_detail_change(middle, std::to_string(round % 100) + " %");
        } else {
            fixture.view->on_file_added(middle, file_row{count + 1, 2, false, "IMG_150000a.jpg", "0 %"});
        }
        settle();
        paints += painted.paints;
        pixels += painted.pixels;
        if (change == row_change::insert) {
            state.PauseTiming();
            fixture.view->on_file_remove(middle);
            settle();
            state.ResumeTiming();
        }
        painted.paints = 0;
        painted.pixels = 0;
        ++round;
    }
    state.counters["rows"] = count;
    const QSize area = fixture.tree.viewport()->size();
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    state.counters["painted"] =
        benchmark::Counter(pixels / (1.0 * area.width() * area.height()), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(one_row_change, rename, row_change::rename, false)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_row_change, tick, row_change::tick, false)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_row_change, insert, row_change::insert, false)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_row_change, fitted_rename, row_change::rename, true)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_row_change, fitted_insert, row_change::insert, true)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// A listing of a shown folder of range(0) files given again, as the sign-in
// merge and Cancel All give it: the viewmodel's new stores (made outside the
// timing) handed to the view, then the event loop's turns and, when the rows
// changed, the fit of the columns, as in the explorer. `added`: the listing
// holds one more file, in the middle.
void relist_folder(benchmark::State& state, bool added) {
    const int count = static_cast<int>(state.range(0));
    tree_fixture fixture;
    bool rows_changed = false;
    QObject::connect(&fixture.model, &explorer_model::rows_changed, [&rows_changed] { rows_changed = true; });
    const std::vector<file_row> files = listing(count);
    std::vector<file_row> again = files;
    if (added) again.insert(again.begin() + count / 2, file_row{count, 0, false, "IMG_150000a.jpg", "1.4 MB"});
    fixture.view->on_contents_rows(std::make_shared<const folder_store>(),
                                   std::make_shared<const file_store>(file_store_of(files)));
    QCoreApplication::processEvents();
    bool grown = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Every other round goes back to the first listing, untimed.
        if (grown) {
            fixture.view->on_contents_rows(std::make_shared<const folder_store>(),
                                           std::make_shared<const file_store>(file_store_of(files)));
            QCoreApplication::processEvents();
        }
        auto folders = std::make_shared<const folder_store>();
        auto rows = std::make_shared<const file_store>(file_store_of(again));
        rows_changed = false;
        state.ResumeTiming();
        fixture.view->on_contents_rows(folders, rows);
        QCoreApplication::processEvents();
        if (rows_changed) {
            fixture.tree.resizeColumnToContents(0);
            fixture.tree.resizeColumnToContents(1);
            QCoreApplication::processEvents();
        }
        grown = added;
    }
    state.counters["rows"] = count;
}
BENCHMARK_CAPTURE(relist_folder, same, false)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(relist_folder, one_added, true)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_offscreen_benchmarks(argc, argv); }
