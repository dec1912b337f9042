// The folder viewmodel over a large folder: the rows built from a whole
// listing, and transfer progress for files spread over it, whose cost per
// notification must not grow with the folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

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

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
