// Merges of server listings and batch edits at scale: the sign-in merge of a
// plain listing of 100,000 names into an empty tree and into one that holds
// them, the folder-listing merge of 100,000 unchanged entries, and batches of
// 10,000 deletes and renames, in trees of two sizes to show that a batch costs
// time in proportion to the batch, not to the tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packed_listing.h"
#include "tree_snapshot.h"

namespace {

std::vector<std::string> listing(int files) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i)
        paths.push_back("projects " + std::to_string(i % 100) + "/part-" + std::to_string(i % 1000) +
                        "/document-" + std::to_string(i) + ".pdf");
    return paths;
}

// A tree holding the listing with sizes and hashes known, as after sign-in.
struct listed_tree {
    std::vector<std::string> paths;
    std::vector<int64_t> sizes;
    std::vector<qv::content_hash> hashes;
    std::vector<uint8_t> snapshot;
};

const listed_tree& tree_of(int files) {
    static std::map<int, listed_tree> made;
    auto it = made.find(files);
    if (it != made.end()) return it->second;
    listed_tree t;
    t.paths = listing(files);
    for (int i = 0; i < files; ++i) {
        t.sizes.push_back(1000 + i);
        t.hashes.push_back({static_cast<uint64_t>(i) * 7919 + 1, static_cast<uint64_t>(i)});
    }
    qv::directory d;
    d.hide_removed_files_and_folders(t.paths);
    d.update_paths(t.paths, t.sizes, t.hashes);
    t.snapshot = qv::write_snapshot(d);
    return made.emplace(files, std::move(t)).first->second;
}

void sign_in_merge_into_empty_tree(benchmark::State& state) {
    const listed_tree& t = tree_of(100000);
    for (auto _ : state) {
        qv::directory d;
        d.hide_removed_files_and_folders(t.paths);
        benchmark::DoNotOptimize(d.file_count());
        state.PauseTiming();
        { qv::directory gone = std::move(d); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(sign_in_merge_into_empty_tree)->Unit(benchmark::kMillisecond);

void sign_in_merge_into_tree_that_holds_them(benchmark::State& state) {
    const listed_tree& t = tree_of(100000);
    std::unique_ptr<qv::directory> d = qv::read_snapshot(t.snapshot);
    int generation = d->generation();
    for (auto _ : state) d->hide_removed_files_and_folders(t.paths);
    state.counters["generation_moved"] = d->generation() - generation;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(sign_in_merge_into_tree_that_holds_them)->Unit(benchmark::kMillisecond);

void listing_merge_of_unchanged_entries(benchmark::State& state) {
    const listed_tree& t = tree_of(100000);
    std::unique_ptr<qv::directory> d = qv::read_snapshot(t.snapshot);
    d->update_paths(t.paths, t.sizes, t.hashes);  // shows the root, hidden by the sign-in merge
    int generation = d->generation();
    size_t changed = 0;
    for (auto _ : state) changed += d->update_paths(t.paths, t.sizes, t.hashes).size();
    state.counters["generation_moved"] = d->generation() - generation;
    state.counters["folders_reported"] = static_cast<double>(changed);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(listing_merge_of_unchanged_entries)->Unit(benchmark::kMillisecond);

std::vector<int> batch_of(int tree_files, int batch) {
    std::mt19937 rng(3);
    std::vector<int> files;
    for (int i = 0; i < batch; ++i) files.push_back(static_cast<int>(rng() % static_cast<unsigned>(tree_files)));
    return files;
}

// The sign-in merge of a fresh tree as the sign-in runs it at scale: the
// names (adding every file), then the sizes and hashes over the same packed
// listing; the objects named as the local listing server names them, flat
// ("bulk/0000042") or in 100 folders of 10 sub-folders.
const qv::packed_listing& packed_of(int files, bool nested) {
    static std::map<std::pair<int, bool>, qv::packed_listing> made;
    auto it = made.find({files, nested});
    if (it != made.end()) return it->second;
    std::vector<std::string> names;
    const int digits = static_cast<int>(std::to_string(files - 1).size());
    for (int i = 0; i < files; ++i) {
        char text[96];
        if (nested)
            std::snprintf(text, sizeof text, "projects %d/part-%d/document-%d.pdf", i % 100, (i / 100) % 10, i);
        else
            std::snprintf(text, sizeof text, "bulk/%0*d", digits, i);
        names.emplace_back(text);
    }
    std::sort(names.begin(), names.end());
    qv::packed_listing listing;
    for (int i = 0; i < files; ++i)
        listing.push_back(names[static_cast<size_t>(i)], 1000 + i, {static_cast<uint64_t>(i) * 7919 + 1, 1});
    return made.emplace(std::make_pair(files, nested), std::move(listing)).first->second;
}

void fresh_sign_in_merge(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const qv::packed_listing& listing = packed_of(files, state.range(1) != 0);
    for (auto _ : state) {
        qv::directory d;
        qv::listed_files resolved;
        d.hide_removed_files_and_folders(listing, resolved);
        benchmark::DoNotOptimize(d.update_resolved_paths(listing, resolved).size());
        state.PauseTiming();
        { qv::directory gone = std::move(d); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files);
}
BENCHMARK(fresh_sign_in_merge)
    ->ArgNames({"objects", "nested"})
    ->ArgsProduct({{1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Mark a selection of 10,000 files for delete, then confirm each delete as
// its server reply would (state removed, emptied folders hidden).
void mark_and_confirm_delete_of_10000(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const listed_tree& t = tree_of(files);
    const std::vector<int> batch = batch_of(files, 10000);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<qv::directory> d = qv::read_snapshot(t.snapshot);
        d->list_file_columns(0);  // indexes built, as in a tree that is being browsed
        state.ResumeTiming();
        qv::expand_result marked = d->mark_for_delete({}, batch);
        for (int f : marked.files) d->delete_file(f);
        benchmark::DoNotOptimize(marked.files.size());
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(mark_and_confirm_delete_of_10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

// Rename 10,000 files: a copy under the new name, then the delete of the source.
void rename_batch(qv::directory& d, const std::vector<int>& batch, const std::string& prefix) {
    int n = 0;
    for (int f : batch)
        if (d.file_copy(f, prefix + std::to_string(n++)) >= 0) d.delete_file(f);
}

// A tree just read from its snapshot has columns without room to grow, so its
// first appends pay for one reallocation of each column, in proportion to the
// tree; after_growth > 0 takes that away by renaming a first batch untimed.
void rename_10000(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const bool after_growth = state.range(1) != 0;
    const listed_tree& t = tree_of(files);
    const std::vector<int> batch = batch_of(files, 10000);
    const std::vector<int> first = batch_of(files / 2, 10000);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<qv::directory> d = qv::read_snapshot(t.snapshot);
        d->list_file_columns(0);
        if (after_growth) {
            rename_batch(*d, first, "first-");
            d->list_file_columns(0);
        }
        state.ResumeTiming();
        rename_batch(*d, batch, "renamed-");
        benchmark::DoNotOptimize(d->file_count());
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(rename_10000)
    ->ArgNames({"tree", "after_growth"})
    ->Args({100000, 0})
    ->Args({400000, 0})
    ->Args({100000, 1})
    ->Args({400000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
