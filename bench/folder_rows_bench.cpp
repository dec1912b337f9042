// The folder viewmodel over a large folder: the rows built from a whole
// listing, transfer progress for files spread over it, and batch deletes
// (1, 100 and 10,000 rows from folders of 1,000 and 100,000), whose cost per
// notification must not grow with the folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "platform/results.h"
#include "ui/cache/folder_subviewmodel.h"

namespace qv {
namespace {

// A view that takes the rows and draws nothing.
class null_folder_view : public FolderView {
public:
    size_t rows = 0;
    void show_folder(std::shared_ptr<FolderViewmodel>, std::shared_ptr<FormViewmodel>) override {}
    void create_photo_preview(const std::shared_ptr<PreViewmodel>&, const std::string&, const std::string&) override {}
    void create_video_preview(const std::shared_ptr<PreViewmodel>&, const std::string&, const std::string&) override {}
    void create_text_preview(const std::shared_ptr<PreViewmodel>&, const std::string&, const std::string&) override {}
    void on_contents_change(const std::vector<folder_row>&, const std::vector<file_row>& files) override {
        rows = files.size();
    }
    // As the explorer's view takes them: the stores, no records made.
    void on_contents_rows(std::shared_ptr<const folder_store>, std::shared_ptr<const file_store> files) override {
        rows = files ? files->size() : 0;
    }
    void on_file_state_change(const std::vector<row_state>&) override {}
    void on_file_remove(int) override {}
    void on_folder_remove(int) override {}
    void on_file_detail_change(int row, std::string) override { benchmark::DoNotOptimize(row); }
    void update_selection(const std::vector<int>&, const std::vector<int>&) override {}
    void on_file_change(int, const file_row&) override {}
    void on_folder_change(int, const folder_row&) override {}
    void select_all() override {}
    void set_file_selected(int, bool) override {}
    void set_folder_selected(int, bool) override {}
    void on_file_added(int, const file_row&) override {}
    void on_folder_added(int, const folder_row&) override {}
    void on_listing_failed(const std::string&) override {}
};

// The GUI thread as a queue that the bench runs after a burst of
// notifications, as the event loop runs what was posted to it.
class queued_ui : public UiCallback {
public:
    void gui_thread(const std::shared_ptr<VoidResult>& result) override { queue_.push_back(result); }
    void run() {
        while (!queue_.empty()) {
            std::vector<std::shared_ptr<VoidResult>> due;
            due.swap(queue_);
            for (const auto& result : due) result->on_result();
        }
    }

private:
    std::vector<std::shared_ptr<VoidResult>> queue_;
};

struct listing {
    FilesDetail files;
    std::vector<std::string> names;
};

// Files in name order whose ids are not in row order, as in a real tree
// where files were added over time.
listing make_listing(size_t count) {
    listing l;
    l.files.ids.resize(count);
    std::iota(l.files.ids.begin(), l.files.ids.end(), 0);
    std::shuffle(l.files.ids.begin(), l.files.ids.end(), std::mt19937(7));
    l.files.name_ids = l.files.ids;
    l.files.sizes.assign(count, 0);
    for (size_t i = 0; i < count; ++i) l.files.sizes[i] = 1'000 + i * 7'919;
    l.files.percentages.assign(count, 0);
    l.files.states.assign(count, FileState::remote);
    l.files.thumbnails.assign(count, {});
    for (size_t i = 0; i < count; ++i) l.names.push_back("file-" + std::to_string(1'000'000 + i) + ".jpg");
    return l;
}

void rows_from_listing(benchmark::State& state) {
    const listing l = make_listing(static_cast<size_t>(state.range(0)));
    auto view = std::make_shared<null_folder_view>();
    auto vm = std::make_shared<folder_subviewmodel>(nullptr, ScreenType::desktop, nullptr, nullptr, 0);
    vm->set_view(view);
    for (auto _ : state) {
        vm->on_folder_listing({}, l.files, {}, l.names);
        benchmark::DoNotOptimize(view->rows);
    }
    state.counters["rows"] = static_cast<double>(view->rows);
}
BENCHMARK(rows_from_listing)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// 1,000 progress notifications per iteration, for files spread over the
// folder; the first one after the listing builds the id table.
void progress_notifications(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const listing l = make_listing(count);
    auto view = std::make_shared<null_folder_view>();
    auto vm = std::make_shared<folder_subviewmodel>(nullptr, ScreenType::desktop, nullptr, nullptr, 0);
    vm->set_view(view);
    vm->on_folder_listing({}, l.files, {}, l.names);
    std::vector<int> transferring;
    for (size_t k = 0; k < 1'000; ++k) transferring.push_back(l.files.ids[(k * count) / 1'000]);
    int percentage = 1;
    for (auto _ : state) {
        for (int file : transferring) vm->on_file_percentage_change(file, percentage);
        percentage = percentage % 99 + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1'000);
}
BENCHMARK(progress_notifications)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The listing and then the first 1,000 notifications, the table's build included.
void listing_then_progress(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const listing l = make_listing(count);
    auto view = std::make_shared<null_folder_view>();
    auto vm = std::make_shared<folder_subviewmodel>(nullptr, ScreenType::desktop, nullptr, nullptr, 0);
    vm->set_view(view);
    for (auto _ : state) {
        vm->on_folder_listing({}, l.files, {}, l.names);
        for (size_t k = 0; k < 1'000; ++k) vm->on_file_percentage_change(l.files.ids[(k * count) / 1'000], 50);
    }
}
BENCHMARK(listing_then_progress)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A batch delete of range(1) files from a folder of range(0) (at 1,000
// rows, all of them is the largest batch there is): one
// notification per file, in no particular row order, and the GUI thread's
// queue run once after them. The listing and the id table's first build are
// outside the timing.
void batch_delete(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const auto removed = static_cast<size_t>(state.range(1));
    const listing l = make_listing(count);
    std::vector<int> gone;
    for (size_t k = 0; k < removed; ++k) gone.push_back(l.files.ids[(k * count) / removed]);
    std::shuffle(gone.begin(), gone.end(), std::mt19937(11));
    auto ui = std::make_shared<queued_ui>();
    auto view = std::make_shared<null_folder_view>();
    auto vm = std::make_shared<folder_subviewmodel>(ui, ScreenType::desktop, nullptr, nullptr, 0);
    vm->set_view(view);
    for (auto _ : state) {
        state.PauseTiming();
        vm->on_folder_listing({}, l.files, {}, l.names);
        vm->on_file_percentage_change(l.files.ids[0], 1);  // builds the id table
        ui->run();
        state.ResumeTiming();
        for (int file : gone) vm->on_file_delete(file);
        ui->run();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * removed));
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(batch_delete)
    ->Args({1'000, 1})
    ->Args({1'000, 100})
    ->Args({1'000, 1'000})
    ->Args({100'000, 1})
    ->Args({100'000, 100})
    ->Args({100'000, 10'000})
    ->Unit(benchmark::kMicrosecond);

// One file inserted in the middle of a folder of range(0) files, as an upload
// that finishes into an open folder, and a rename of a file; the insert is
// deleted again outside the timing.
void one_file_change(benchmark::State& state, bool insert) {
    const auto count = static_cast<size_t>(state.range(0));
    const listing l = make_listing(count);
    auto ui = std::make_shared<queued_ui>();
    auto view = std::make_shared<null_folder_view>();
    auto vm = std::make_shared<folder_subviewmodel>(ui, ScreenType::desktop, nullptr, nullptr, 0);
    vm->set_view(view);
    vm->on_folder_listing({}, l.files, {}, l.names);
    vm->on_file_percentage_change(l.files.ids[0], 1);  // builds the id table
    const int middle = l.files.ids[count / 2];
    const int added = static_cast<int>(count) + 1;
    int round = 0;
    for (auto _ : state) {
        if (insert) {
            vm->on_file_insert(added, added, 1'000, 0, FileState::remote, "file-1500000a.jpg", middle);
            state.PauseTiming();
            vm->on_file_delete(added);
            ui->run();
            state.ResumeTiming();
        } else {
            vm->on_file_rename(middle, middle, round++ % 2 ? "file-a.jpg" : "file-b.jpg");
        }
    }
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK_CAPTURE(one_file_change, insert, true)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_file_change, rename, false)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
