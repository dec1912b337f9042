// Save to disk of 10,000 downloaded files in 100 folders (4 KiB each, every
// one its own cache file): the model thread's part (selection, name checks,
// sorting, the two lists) apart, and the whole save with the copies made by
// the test kit's IO queue into a fresh folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "model/model.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/manual_queue.h"
#include "support/temp_dir.h"

namespace {

constexpr int folder_count = 100;
constexpr int files_per_folder = 100;

// Counts the copy lists instead of copying, when asked to.
class counting_os_io : public qv::test::fake_os_io {
public:
    using fake_os_io::fake_os_io;
    bool copy = true;
    size_t names = 0;
    void file_copy_hierarchy(const std::string& dest_root, const std::vector<std::string>& relative_names,
                             const std::vector<std::string>& sources,
                             const std::shared_ptr<qv::StringsResult>& result) override {
        names += relative_names.size();
        if (copy) return fake_os_io::file_copy_hierarchy(dest_root, relative_names, sources, result);
        if (result) result->on_result({});
    }
};

struct saved_tree {
    qv::test::temp_dir dir;
    std::shared_ptr<counting_os_io> os = std::make_shared<counting_os_io>(dir.path());
    std::shared_ptr<qv::test::fake_ui> ui = std::make_shared<qv::test::fake_ui>(os->gui);
    qv::test::manual_queue queue;
    std::unique_ptr<qv::model> m;

    saved_tree() {
        m = std::make_unique<qv::model>(dir.path(), os, ui, false,
                                        [this](qv::model::task t) { queue.post([this, t] { t(*m); }); });
        m->read_or_create_local_cache([](bool) {});
        pump();
        qv::directory& tree = *m->tree();
        const std::string content(4096, 'x');
        for (int f = 0; f < folder_count; ++f) {
            const int folder = tree.add_folder(0, "folder " + std::to_string(f));
            for (int i = 0; i < files_per_folder; ++i) {
                const qv::content_hash hash{static_cast<uint64_t>(f * files_per_folder + i + 1), 7};
                const std::string name = "photo " + std::to_string(i) + ".jpg";
                const int file = tree.add_or_update_file(folder, name, hash);
                tree.update_file_size(file, static_cast<int64_t>(content.size()));
                tree.update_file_state(file, qv::FileState::downloaded);
                qv::test::write_file(m->hash_path(hash, name), content);
            }
        }
    }

    void pump() {
        while (os->pump() + queue.pump() > 0) {
        }
    }
};

void BM_save_all_model_thread(benchmark::State& state) {
    saved_tree saved;
    saved.os->copy = false;
    for (auto _ : state) {
        saved.m->save_all(saved.dir.path() + "/out", {0}, {});
        saved.pump();  // the cache files are looked for before the copy list is made
    }
    state.counters["files"] = static_cast<double>(saved.os->names) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_save_all_model_thread)->Unit(benchmark::kMillisecond);

void BM_save_all_with_copies(benchmark::State& state) {
    saved_tree saved;
    int round = 0;
    for (auto _ : state) {
        const std::string out = saved.dir.path() + "/out" + std::to_string(round++);
        saved.m->save_all(out, {0}, {});
        saved.pump();
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(saved.os->names) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_save_all_with_copies)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
