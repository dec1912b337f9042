// The time from a large upload's answer (256 MiB by default) to its row shown
// downloaded, beside a plain copy of the same file and beside a copy followed
// by a second pass for its digest. The model runs over the test kit's store,
// its IO queue pumped on this thread, with the desktop platform's own file
// operations (copy, digested copy, digest, rename) doing the file work, so
// the upload's time is the model's steps plus the desktop's IO.
//
//   build/bench/upload_cache_copy_bench
// Environment: ZELVO_BENCH_MIB (file size, default 256). Each benchmark
// reports its wall time and the process's CPU seconds ("cpu_s"): on a disk
// that others share the wall time says as much about them.
#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "cpu_time.h"
#include "kit_store_addresses.h"
#include "model/model.h"
#include "platform/qt/file_copy.h"
#include "platform/qt/file_md5.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/manual_queue.h"
#include "support/temp_dir.h"

namespace {

using qv::bench::account_base;
using qv::bench::auth_url;
using qv::bench::storage_url;

size_t file_bytes() {
    const char* mib = std::getenv("ZELVO_BENCH_MIB");
    return static_cast<size_t>(mib ? std::atol(mib) : 256) << 20;
}

bool plain_copy(const std::string& src, const std::string& dst) {
    QFile source(qv::to_qpath(src));
    return source.open(QIODevice::ReadOnly) &&
           qv::copy_into_place(source, source.size(), dst, true, qv::copy_sync::unsynced) == qv::copy_outcome::copied;
}

// The kit's OsIo with the desktop's file operations behind the copies.
class desktop_files_os_io : public qv::test::fake_os_io {
public:
    using fake_os_io::fake_os_io;
    void copy_file(const std::string& src, const std::string& dst,
                   const std::shared_ptr<qv::BoolResult>& result) override {
        io.post([src, dst, result] {
            const bool copied = plain_copy(src, dst);
            if (result) result->on_result(copied);
        });
    }
    void copy_file_digested(const std::string& src, const std::string& dst,
                            const std::shared_ptr<qv::StringResult>& result) override {
        io.post([src, dst, result] { result->on_result(qv::copy_digested(src, dst)); });
    }
    void file_md5(const std::string& path, const std::shared_ptr<qv::StringResult>& result) override {
        io.post([path, result] { result->on_result(qv::file_md5(qv::to_qpath(path)).toStdString()); });
    }
    void rename_file(const std::string& src, const std::string& dst,
                     const std::shared_ptr<qv::BoolResult>& result) override {
        io.post([src, dst, result] { result->on_result(qv::rename_replacing(src, dst)); });
    }
};

void write_local_file(const std::string& path, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
    qv::test::write_file(path, bytes);
}

// Wall and CPU seconds of one measured stretch.
struct stopwatch {
    std::chrono::steady_clock::time_point wall_start;
    double cpu_start = 0;
    double wall = 0;
    double cpu = 0;
    void start() {
        wall_start = std::chrono::steady_clock::now();
        cpu_start = cpu_seconds();
    }
    void stop() {
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        cpu = cpu_seconds() - cpu_start;
    }
};

struct uploader {
    qv::test::temp_dir dir;
    std::shared_ptr<desktop_files_os_io> os = std::make_shared<desktop_files_os_io>(dir.path());
    std::shared_ptr<qv::test::fake_ui> ui = std::make_shared<qv::test::fake_ui>(os->gui);
    qv::test::manual_queue queue;
    qv::test::fake_object_store store{auth_url, account_base, storage_url};
    std::unique_ptr<qv::model> m;
    const std::string local = dir.path() + "/local.bin";

    uploader() {
        qv::bench::point_model_at_kit_store();
        store.add_user("ann@example.com", "secret");
        // Every upload's answer waits until the bench lets it go.
        os->set_handler([this](const qv::test::http_call& call) {
            qv::test::http_reply reply = store.answer(call);
            if (call.kind == qv::test::http_call::upload) reply.mode = qv::test::http_reply::held;
            return reply;
        });
        m = std::make_unique<qv::model>(dir.path(), os, ui, true,
                                        [this](qv::model::task t) { queue.post([this, t] { t(*m); }); });
        queue.post([this] { m->login("ann@example.com", "secret", false, [](std::string) {}); });
        pump();
        write_local_file(local, file_bytes());
    }

    void pump() {
        while (os->pump() + queue.pump() > 0) {
        }
    }

    // From the upload's answer to its row shown downloaded (the store read the
    // file before); false when it never was.
    bool upload(stopwatch& watch) {
        queue.post([this] { m->direct_upload(0, "big.bin", local, {}); });
        pump();
        const size_t answer = os->call_count() - 1;
        watch.start();
        os->release(answer);
        pump();
        watch.stop();
        const int file = m->tree()->file_from_name(0, "big.bin");
        return file >= 0 && m->tree()->file_file_state(file) == qv::FileState::downloaded;
    }
};

template <typename Run>
void timed(benchmark::State& state, Run run) {
    double cpu = 0;
    for (auto _ : state) {
        stopwatch watch;
        if (!run(watch)) return state.SkipWithError("the copy failed");
        cpu += watch.cpu;
        state.SetIterationTime(watch.wall);
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void upload_answer_to_downloaded(benchmark::State& state) {
    uploader u;
    timed(state, [&u](stopwatch& watch) { return u.upload(watch); });
}

// What the copy into the cache costs at least: the bytes copied once.
void plain_copy_of_the_file(benchmark::State& state) {
    qv::test::temp_dir dir;
    const std::string local = dir.path() + "/local.bin";
    write_local_file(local, file_bytes());
    timed(state, [&](stopwatch& watch) {
        watch.start();
        const bool copied = plain_copy(local, dir.path() + "/copy.bin");
        watch.stop();
        return copied;
    });
}

// A copy, then a second pass over it for its digest.
void copy_then_digest(benchmark::State& state) {
    qv::test::temp_dir dir;
    const std::string local = dir.path() + "/local.bin";
    write_local_file(local, file_bytes());
    timed(state, [&](stopwatch& watch) {
        watch.start();
        const bool done = plain_copy(local, dir.path() + "/copy.bin") &&
                          !qv::file_md5(qv::to_qpath(dir.path() + "/copy.bin")).isEmpty();
        watch.stop();
        return done;
    });
}

BENCHMARK(plain_copy_of_the_file)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(copy_then_digest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload_answer_to_downloaded)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
