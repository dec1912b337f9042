// Size and speed of the tree cache at a large user's scale: 1,000,000 files in
// 100,000 folders, names of 8 to 40 bytes. Reports heap bytes per file (with
// the names' own bytes apart), snapshot write and read throughput beside a
// memcpy of the same bytes, and a cold and a warm listing of a 10,000-file
// folder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "tree_snapshot.h"

namespace {

std::atomic<long long> live_bytes{0};

}  // namespace

// Counting allocator: every heap byte the process holds, as malloc sizes it.
// GCC cannot see that the replaced operator new pairs with this delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    live_bytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    live_bytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int folder_total = 100000;
constexpr int file_total = 1000000;
constexpr int big_folder = 1;  // holds 10,000 of the files
constexpr int big_folder_files = 10000;

std::string random_name(std::mt19937& rng, int serial) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.";
    std::string name = std::to_string(serial) + "-";
    size_t length = 8 + rng() % 33;
    while (name.size() < length) name.push_back(letters[rng() % (sizeof(letters) - 1)]);
    name.resize(length);
    return name;
}

struct big_tree {
    std::unique_ptr<qv::directory> tree;
    long long heap_bytes = 0;
    long long name_bytes = 0;
    std::vector<uint8_t> snapshot;
};

big_tree& shared_tree() {
    static big_tree built = [] {
        big_tree b;
        std::mt19937 rng(1);
        long long before = live_bytes.load();
        b.tree = std::make_unique<qv::directory>();
        qv::directory& d = *b.tree;
        std::vector<int> folders = {0};
        for (int i = 1; i < folder_total; ++i) {
            int parent = folders[rng() % folders.size()];
            std::string name = random_name(rng, i);
            b.name_bytes += static_cast<long long>(name.size());
            folders.push_back(d.add_folder(parent, name));
        }
        for (int i = 0; i < file_total; ++i) {
            int folder = i < big_folder_files ? big_folder : folders[rng() % folders.size()];
            std::string name = random_name(rng, i);
            b.name_bytes += static_cast<long long>(name.size());
            int f = d.add_or_update_file(folder, name, {0, 0});
            d.update_file_size(f, static_cast<int64_t>(rng() % 4000000) << (rng() % 8));
            d.update_file_hash(f, {(static_cast<uint64_t>(rng()) << 32) | rng(), (static_cast<uint64_t>(rng()) << 32) | rng()});
            if (rng() % 4 == 0) d.update_file_state(f, qv::FileState::downloaded);
            if (rng() % 5 == 0) d.update_file_percentage(f, static_cast<int>(rng() % 101));
        }
        d.list_file_columns(0);  // the indexes are part of a working tree
        d.list_directory_columns(0);
        b.heap_bytes = live_bytes.load() - before - static_cast<long long>(folders.capacity() * sizeof(int));
        b.snapshot = qv::write_snapshot(d);
        return b;
    }();
    return built;
}

void tree_memory_per_file(benchmark::State& state) {
    big_tree& b = shared_tree();
    for (auto _ : state) benchmark::DoNotOptimize(b.tree->file_count());
    state.counters["heap_bytes_per_file"] = static_cast<double>(b.heap_bytes) / file_total;
    state.counters["name_bytes_per_file"] = static_cast<double>(b.name_bytes) / file_total;
    state.counters["beyond_names_per_file"] = static_cast<double>(b.heap_bytes - b.name_bytes) / file_total;
    state.counters["snapshot_bytes_per_file"] = static_cast<double>(b.snapshot.size()) / file_total;
}
BENCHMARK(tree_memory_per_file)->Iterations(1)->Unit(benchmark::kMillisecond);

void snapshot_write(benchmark::State& state) {
    big_tree& b = shared_tree();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = qv::write_snapshot(*b.tree);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.snapshot.size()));
}
BENCHMARK(snapshot_write)->Unit(benchmark::kMillisecond);

// serialise alone, into a buffer that is already mapped (compare with the
// memcpy into a reused buffer: fresh pages dominate the whole-file figures).
void serialise_reused_buffer(benchmark::State& state) {
    big_tree& b = shared_tree();
    std::vector<uint8_t> buffer(b.tree->size_on_disk());
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.tree->serialise(buffer.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(serialise_reused_buffer)->Unit(benchmark::kMillisecond);

void snapshot_read(benchmark::State& state) {
    big_tree& b = shared_tree();
    for (auto _ : state) {
        bool usable = false;
        std::unique_ptr<qv::directory> d = qv::read_snapshot(b.snapshot, &usable);
        if (!usable) state.SkipWithError("snapshot not usable");
        benchmark::DoNotOptimize(d.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.snapshot.size()));
}
BENCHMARK(snapshot_read)->Unit(benchmark::kMillisecond);

void memcpy_same_bytes(benchmark::State& state) {
    big_tree& b = shared_tree();
    for (auto _ : state) {
        std::vector<uint8_t> copy(b.snapshot.size());
        std::memcpy(copy.data(), b.snapshot.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.snapshot.size()));
}
BENCHMARK(memcpy_same_bytes)->Unit(benchmark::kMillisecond);

// The same copy into a buffer that is already mapped: the floor of any copy.
void memcpy_same_bytes_reused_buffer(benchmark::State& state) {
    big_tree& b = shared_tree();
    std::vector<uint8_t> copy(b.snapshot.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), b.snapshot.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.snapshot.size()));
}
BENCHMARK(memcpy_same_bytes_reused_buffer)->Unit(benchmark::kMillisecond);

// A tree read from its snapshot holds no growth slack.
void read_tree_memory_per_file(benchmark::State& state) {
    big_tree& b = shared_tree();
    long long heap = 0;
    for (auto _ : state) {
        long long before = live_bytes.load();
        std::unique_ptr<qv::directory> d = qv::read_snapshot(b.snapshot);
        d->list_file_columns(0);
        d->list_directory_columns(0);
        heap = live_bytes.load() - before;
    }
    state.counters["heap_bytes_per_file"] = static_cast<double>(heap) / file_total;
    state.counters["beyond_names_per_file"] = static_cast<double>(heap - b.name_bytes) / file_total;
}
BENCHMARK(read_tree_memory_per_file)->Iterations(1)->Unit(benchmark::kMillisecond);

// Cold: a tree just read from the snapshot, whose indexes are not built yet.
void list_big_folder_cold(benchmark::State& state) {
    big_tree& b = shared_tree();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<qv::directory> d = qv::read_snapshot(b.snapshot);
        state.ResumeTiming();
        qv::FilesDetail files = d->list_file_columns(big_folder);
        benchmark::DoNotOptimize(files.ids.data());
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(list_big_folder_cold)->Iterations(5)->Unit(benchmark::kMillisecond);

void list_big_folder_warm(benchmark::State& state) {
    big_tree& b = shared_tree();
    b.tree->list_file_columns(big_folder);
    for (auto _ : state) {
        qv::FilesDetail files = b.tree->list_file_columns(big_folder);
        benchmark::DoNotOptimize(files.ids.data());
    }
    state.counters["files"] = static_cast<double>(b.tree->list_file_columns(big_folder).ids.size());
}
BENCHMARK(list_big_folder_warm)->Unit(benchmark::kMillisecond);

}  // namespace

// A folder of 1,000,000 files filled in name order, as a listing fills it:
// its rows as listen hands them (the columns and a string per name) and as
// listen_rows does (the columns in one pass, the names shared).
qv::directory& million_file_folder() {
    static std::unique_ptr<qv::directory> built = [] {
        auto d = std::make_unique<qv::directory>();
        const int folder = d->add_folder(0, "bulk");
        char name[16];
        for (int i = 0; i < 1000000; ++i) {
            std::snprintf(name, sizeof name, "%07d", i);
            const int f = d->add_or_update_file(folder, name, {0, 0});
            d->update_file_size(f, 10);
        }
        d->list_file_columns(folder);
        return d;
    }();
    return *built;
}

void list_million_files_with_names(benchmark::State& state) {
    qv::directory& d = million_file_folder();
    for (auto _ : state) {
        qv::FilesDetail files = d.list_file_columns(1);
        std::vector<std::string> names = d.file_names(files.name_ids);
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(list_million_files_with_names)->Unit(benchmark::kMillisecond);

void list_million_file_rows(benchmark::State& state) {
    qv::directory& d = million_file_folder();
    for (auto _ : state) {
        qv::shared_files_detail rows = d.list_file_rows(1);
        benchmark::DoNotOptimize(rows.ids.data());
    }
}
BENCHMARK(list_million_file_rows)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
