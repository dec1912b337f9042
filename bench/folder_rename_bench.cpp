// A folder rename of 20 downloaded large objects, which the store copies as
// plain objects (so each cache file is checked and moved to the copy's
// content name, asking who else names it), in a tree of 1,000, 100,000 and
// 300,000 other downloaded files; over the test kit's OsIo and object store,
// from the request to the last answer handled. Every rename has its own
// folder of objects, all downloaded beforehand; one snapshot write a
// rename, as the pause after each write gives; beside the same rename
// without cache moves (the store copies them as large objects). Reports the
// tree's bytes a file, and what the renames added to them a file (the index
// of downloaded files that the first one builds among them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit_store_addresses.h"
#include "model/model.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/manual_queue.h"
#include "support/temp_dir.h"

namespace {

using namespace qv;
using namespace qv::test;

using bench::account_base;
using bench::auth_url;
using bench::storage_url;
constexpr const char* user = "ann@example.com";
constexpr int renames = 5;
constexpr int large_per_folder = 20;

struct renaming_model {
    temp_dir dir;
    std::shared_ptr<fake_os_io> os = std::make_shared<fake_os_io>(dir.path());
    std::shared_ptr<fake_ui> ui = std::make_shared<fake_ui>(os->gui);
    manual_queue queue;
    fake_object_store store{auth_url, account_base, storage_url};
    std::unique_ptr<model> m;

    renaming_model(int downloaded, bool cache_moves) {
        bench::point_model_at_kit_store();
        store.add_user(user, "secret");
        store.serve(*os);
        // Each manifest has its own listed hash, as the store lists them.
        for (int r = 0; r < renames; ++r)
            for (int k = 0; k < large_per_folder; ++k) {
                char manifest[33];
                std::snprintf(manifest, sizeof manifest, "%032x", r * large_per_folder + k + 1);
                store.put_large(user, folder(r) + "/video-" + std::to_string(k) + ".bin",
                                std::string(65536, static_cast<char>('a' + k)) + std::to_string(r), false, manifest);
            }
        m = std::make_unique<model>(dir.path(), os, ui, false,
                                    [this](model::task t) { queue.post([this, t] { t(*m); }); });
        std::string result = "none";
        run([&](model& mm) { mm.login(user, "secret", false, [&](std::string r) { result = r; }); });
        if (result != "" || !m->tree()) std::abort();
        run([](model& mm) { mm.schedule_batch_download({0}, {}); });
        if (m->tree()->file_ids_with_state(FileState::downloaded).size() != renames * large_per_folder) std::abort();
        // The other downloaded files: only the tree knows them.
        directory& tree = *m->tree();
        const int files = tree.add_folder(0, "files");
        for (int i = 0; i < downloaded; ++i) {
            const int f = tree.add_or_update_file(files, "document-" + std::to_string(i) + ".pdf",
                                                  {static_cast<uint64_t>(i) + 1, 0x5eed});
            tree.update_file_size(f, 1000 + i);
            tree.update_file_state(f, FileState::downloaded);
        }
        store.large_copies = cache_moves ? fake_object_store::large_copy::plain : fake_object_store::large_copy::kept;
    }

    static std::string folder(int r) { return "rename-" + std::to_string(r); }

    template <typename F>
    void run(F fn) {
        queue.post([this, fn] { fn(*m); });
        while (os->pump() + queue.pump() > 0) {
        }
    }
};

void folder_rename_among_downloaded_files(benchmark::State& state) {
    const int downloaded = static_cast<int>(state.range(0));
    renaming_model r(downloaded, state.range(1) != 0);
    const size_t tree_bytes = r.m->tree()->memory_bytes();
    // The pause after a snapshot write lasts a second, longer than a rename:
    // each rename writes the snapshot once, and what changed after that
    // write is written between the measured renames.
    r.os->hold_pauses(true);
    int next = 0;
    for (auto _ : state) {
        const int folder = r.m->tree()->dir_from_path(renaming_model::folder(next));
        folder_rename_result result = folder_rename_result::failed;
        r.run([&](model& mm) {
            mm.rename_folder(folder, "renamed-" + std::to_string(next), [&](folder_rename_result got) { result = got; });
        });
        if (result != folder_rename_result::ok) state.SkipWithError("the rename failed");
        state.PauseTiming();
        ++next;
        r.os->end_held_pauses();
        r.run([](model&) {});
        state.ResumeTiming();
    }
    const int total = r.m->tree()->file_count();
    state.counters["tree_growth_bytes_per_file"] =
        static_cast<double>(r.m->tree()->memory_bytes() - tree_bytes) / static_cast<double>(total);
    state.counters["tree_bytes_per_file"] =
        static_cast<double>(r.m->tree()->memory_bytes()) / static_cast<double>(total);
}

}  // namespace

// Second argument 0: the store copies each as a large object again, so no
// cache file moves: what the rest of the rename costs (snapshot saves
// included) at that size.
BENCHMARK(folder_rename_among_downloaded_files)
    ->ArgsProduct({{1000, 100000, 300000}, {1, 0}})
    ->Iterations(renames)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
