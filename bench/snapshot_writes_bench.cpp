// Snapshot writes while downloads finish: 1,000 small downloads in a tree of
// 10,000 files, one finishing every 5 ms of simulated time (5 s in all), over
// the test kit's OsIo with its timers driven by that clock. Reports how many
// times the whole snapshot was written and the time the model took.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit_store_addresses.h"
#include "model/model.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/manual_queue.h"
#include "support/temp_dir.h"
#include "model/stored_user.h"

namespace {

using namespace qv;
using namespace qv::test;

using bench::account_base;
using bench::auth_url;
using bench::storage_url;
constexpr const char* user = "ann@example.com";
constexpr int tree_files = 10000;
constexpr int downloads = 1000;
constexpr long long spacing_ms = 5;

// wait() fires when the simulated clock reaches its time; snapshot writes are counted.
class clocked_os_io : public fake_os_io {
public:
    using fake_os_io::fake_os_io;
    long long now = 0;
    std::multimap<long long, std::shared_ptr<VoidResult>> timers;
    std::string snapshot_path;
    size_t snapshot_writes = 0;

    void wait(int ms, const std::shared_ptr<VoidResult>& result) override { timers.emplace(now + ms, result); }
    void file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                              const std::shared_ptr<BoolResult>& result) override {
        if (path == snapshot_path) ++snapshot_writes;
        fake_os_io::file_writeall_safely(path, std::move(bytes), result);
    }
    void fire_due() {
        while (!timers.empty() && timers.begin()->first <= now) {
            auto result = timers.begin()->second;
            timers.erase(timers.begin());
            gui.post([result] { result->on_result(); });
        }
    }
};

struct downloading_model {
    temp_dir dir;
    std::shared_ptr<clocked_os_io> os = std::make_shared<clocked_os_io>(dir.path());
    std::shared_ptr<fake_ui> ui = std::make_shared<fake_ui>(os->gui);
    manual_queue queue;
    fake_object_store store{auth_url, account_base, storage_url};
    std::unique_ptr<model> m;

    downloading_model() {
        bench::point_model_at_kit_store();
        store.add_user(user, "secret");
        for (int i = 0; i < tree_files; ++i)
            store.put(user, "folder " + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".txt", "x");
        store.serve(*os);
        os->snapshot_path = dir.path() + "/" + snapshot_file_name(user);
        m = std::make_unique<model>(dir.path(), os, ui, false, [this](model::task t) { queue.post([this, t] { t(*m); }); });
        std::string result = "none";
        queue.post([&] { m->login(user, "secret", false, [&](std::string r) { result = r; }); });
        pump();
        if (result != "" || !m->tree() || m->tree()->file_count() != tree_files) std::abort();
        // Downloads answer when the clock says so.
        os->set_handler([this](const http_call& call) {
            if (call.kind == http_call::download) return http_reply::held_reply(200, "x");
            return store.answer(call);
        });
    }

    void pump() {
        while (os->pump() + queue.pump() > 0) {
        }
    }

    // Starts the downloads, then lets one finish every spacing_ms until the
    // last timer has run; the snapshot writes this took.
    size_t run() {
        std::vector<int> files;
        for (int f = 0; f < m->tree()->file_count() && static_cast<int>(files.size()) < downloads; ++f)
            if (m->tree()->file_file_state(f) == FileState::remote) files.push_back(f);
        const size_t first_call = os->call_count();
        queue.post([&] { m->schedule_batch_download({}, files); });
        pump();
        const size_t writes_before = os->snapshot_writes;
        for (size_t i = 0; i < files.size(); ++i) {
            os->now += spacing_ms;
            os->release(first_call + i);
            os->fire_due();
            pump();
        }
        while (!os->timers.empty()) {
            os->now = os->timers.begin()->first;
            os->fire_due();
            pump();
        }
        if (m->tree()->file_ids_with_state(FileState::downloaded).size() != files.size()) std::abort();
        return os->snapshot_writes - writes_before;
    }
};

void snapshot_writes_per_1000_downloads(benchmark::State& state) {
    size_t writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        downloading_model s;
        state.ResumeTiming();
        writes = s.run();
        state.PauseTiming();
        s.m.reset();
        state.ResumeTiming();
    }
    state.counters["snapshot_writes"] = static_cast<double>(writes);
}
BENCHMARK(snapshot_writes_per_1000_downloads)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
