// The model at container scale, over the test kit's OsIo with a server that
// answers from prepared pages (so its own cost stays out of the figures):
// - the whole sign-in of a container of 100,000 and of 1,000,000 objects,
//   from the token request to the saved snapshot: the container's listing
//   read in pages of 10,000 and merged, the snapshot written; into an empty
//   tree (first sign-in) and into the tree it left (the next); in 100 folders
//   of 10 sub-folders each, and all in one folder as the test stack's bulk
//   fill makes them; with the listing requests and reply bytes it took, the
//   heap it held at its peak beyond what it left behind (the tree and the
//   model), and that peak above the start over what it left (at most 2);
// - the same first sign-in with logging off and on (every exchange recorded
//   and mirrored to "error.log"), with the process's peak memory during it;
// - a batch delete of 10,000 files in a 100,000-file tree, from the request
//   to the last confirmation handled (requests, confirmations, tree edits and
//   the snapshot writes that follow them).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit_store_addresses.h"
#include "model/model.h"
#include "model/stored_user.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/fake_threads.h"
#include "support/manual_queue.h"
#include "support/temp_dir.h"

// Heap accounting for the peak-memory figures: every allocation of the
// process goes through these, so live and peak bytes are exact.
namespace heap {
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* take(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long long now = live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void give(void* p) {
    if (!p) return;
    live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace heap

void* operator new(size_t size) { return heap::take(size); }
void* operator new[](size_t size) { return heap::take(size); }
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, size_t) noexcept { heap::give(p); }
void operator delete[](void* p, size_t) noexcept { heap::give(p); }

namespace {

using namespace qv;
using namespace qv::test;

using bench::account_base;
using bench::auth_url;
using bench::storage_url;
constexpr const char* user = "ann@example.com";
constexpr size_t page = 10000;

enum shape { nested, one_folder };

// The objects in 100 folders of 10 sub-folders each, or all in "bulk/" with
// zero-padded numbers as names; in byte order.
struct container {
    std::vector<std::string> names;
    std::map<std::string, size_t> after;  // marker -> index of the next name
    std::vector<std::string> plain_pages, json_pages;

    container(int objects, shape form) {
        char bulk[32];
        for (int i = 0; i < objects; ++i) {
            std::snprintf(bulk, sizeof bulk, "bulk/%0*d", static_cast<int>(std::to_string(objects - 1).size()), i);
            names.push_back(form == one_folder ? std::string(bulk)
                                               : "projects " + std::to_string(i % 100) + "/part-" +
                                                     std::to_string(i % 10) + "/document-" + std::to_string(i) +
                                                     ".pdf");
        }
        std::sort(names.begin(), names.end());
        for (size_t first = 0; first < names.size(); first += page) {
            std::string plain, json = "[";
            for (size_t i = first; i < std::min(names.size(), first + page); ++i) {
                plain += names[i] + "\n";
                char hash[33];
                std::snprintf(hash, sizeof hash, "%032zx", i + 1);
                if (i != first) json += ",";
                json += "{\"hash\":\"" + std::string(hash) + "\",\"last_modified\":\"2019-11-04T09:05:07.012345\","
                        "\"bytes\":" + std::to_string(1000 + i) + ",\"name\":\"" + names[i] +
                        "\",\"content_type\":\"application/pdf\"}";
            }
            after[first == 0 ? "" : names[first - 1]] = plain_pages.size();
            plain_pages.push_back(plain);
            json_pages.push_back(json + "]");
        }
    }
};

// One container at a time: the prepared pages of a million objects are large.
const container& objects(int count = 100000, shape form = nested) {
    static std::unique_ptr<container> made;
    static std::pair<int, shape> made_for{0, nested};
    if (!made || made_for != std::make_pair(count, form)) {
        made.reset();
        made = std::make_unique<container>(count, form);
        made_for = {count, form};
    }
    return *made;
}

std::string query_value(const std::string& url, const std::string& key) {
    const size_t at = url.find("&" + key + "=");
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size() + 2;
    return percent_decode(url.substr(begin, url.find('&', begin) - begin));
}

struct signed_in_model {
    temp_dir dir;
    std::shared_ptr<fake_os_io> os = std::make_shared<fake_os_io>(dir.path());
    std::shared_ptr<fake_ui> ui = std::make_shared<fake_ui>(os->gui);
    manual_queue queue;
    fake_object_store store{auth_url, account_base, storage_url};
    std::unique_ptr<model> m;
    bool list_container = true;
    int objects_listed = 100000;
    shape form = nested;
    size_t listing_requests = 0;
    size_t listing_bytes = 0;
    bool logging = false;

    signed_in_model() {
        bench::point_model_at_kit_store();
        store.add_user(user, "secret");
        os->set_handler([this](const http_call& call) { return answer(call); });
    }

    http_reply answer(const http_call& call) {
        if (call.verb == REMOVE) return http_reply::with_status(204);
        const bool plain = call.url.find("?format=plain") != std::string::npos;
        const bool json = call.url.find("?format=json") != std::string::npos;
        if (!plain && !json) return store.answer(call);
        const auto& c = objects(objects_listed, form);
        ++listing_requests;
        auto next = c.after.find(query_value(call.url, "marker"));
        if (!list_container || next == c.after.end()) return http_reply::with_status(plain ? 204 : 200, json ? "[]" : "");
        const std::string& body = plain ? c.plain_pages[next->second] : c.json_pages[next->second];
        listing_bytes += body.size();
        return http_reply::ok(body);
    }

    void pump() {
        while (os->pump() + queue.pump() > 0) {
        }
    }

    void start() {
        m = std::make_unique<model>(dir.path(), os, ui, logging,
                                    [this](model::task t) { queue.post([this, t] { t(*m); }); });
        m->set_listing_page_limit(static_cast<int>(page));
    }

    void sign_in() {
        std::string result = "none";
        queue.post([&] { m->login(user, "secret", false, [&](std::string r) { result = r; }); });
        pump();
        if (result != "" || !m->tree()) std::abort();
    }

    std::string snapshot_path() const { return dir.path() + "/" + snapshot_file_name(user); }
};

void sign_in_of_a_container(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool into_loaded_tree = state.range(1) != 0;
    const shape form = state.range(2) != 0 ? one_folder : nested;
    objects(count, form);  // the prepared pages are made once, outside the figures
    signed_in_model s;
    s.objects_listed = count;
    s.form = form;
    std::vector<uint8_t> loaded_snapshot;
    if (into_loaded_tree) {
        s.start();
        s.sign_in();
        loaded_snapshot = read_file(s.snapshot_path());
    }
    long long left = 0, peak_beyond = 0, peak_above_start = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(s.snapshot_path().c_str());
        if (into_loaded_tree) write_file(s.snapshot_path(), std::string(loaded_snapshot.begin(), loaded_snapshot.end()));
        s.m.reset();
        s.start();
        s.listing_requests = s.listing_bytes = 0;
        const long long base = heap::live.load();
        heap::peak.store(base);
        state.ResumeTiming();
        s.sign_in();
        state.PauseTiming();
        left = heap::live.load() - base;
        peak_beyond = heap::peak.load() - heap::live.load();
        peak_above_start = heap::peak.load() - base;

        state.ResumeTiming();
    }
    state.counters["requests"] = static_cast<double>(s.listing_requests);
    state.counters["reply_MB"] = static_cast<double>(s.listing_bytes) / 1e6;
    // What the sign-in leaves behind (the tree, with the model's small state),
    // and what it held at its peak on top of that.
    state.counters["left_MB"] = static_cast<double>(left) / 1e6;
    state.counters["peak_beyond_MB"] = static_cast<double>(peak_beyond) / 1e6;
    state.counters["peak_over_left"] = left > 0 ? static_cast<double>(peak_above_start) / static_cast<double>(left) : 0;
}
BENCHMARK(sign_in_of_a_container)
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {0, 1}})
    ->ArgNames({"objects", "loaded", "one_folder"})
    ->Unit(benchmark::kMillisecond);

// The peak resident size since the last reset, in MiB (Linux; 0 elsewhere).
double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void logged_sign_in_of_a_100000_object_container(benchmark::State& state) {
    objects();
    double peak = 0;
    double log_size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<signed_in_model>();
        s->logging = state.range(0) != 0;
        reset_peak_rss();
        s->start();
        state.ResumeTiming();
        s->sign_in();
        state.PauseTiming();
        peak = std::max(peak, peak_rss_mib());
        log_size = static_cast<double>(s->m->platform().log_text().size());
        s.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["log_bytes"] = log_size;
}
BENCHMARK(logged_sign_in_of_a_100000_object_container)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("logging")
    ->Unit(benchmark::kMillisecond);

void batch_delete_of_10000_in_a_100000_file_tree(benchmark::State& state) {
    signed_in_model s;
    s.start();
    s.sign_in();
    const std::vector<uint8_t> loaded_snapshot = read_file(s.snapshot_path());
    // The tree is loaded from the snapshot each time, with no listing to merge.
    s.list_container = false;
    for (auto _ : state) {
        state.PauseTiming();
        write_file(s.snapshot_path(), std::string(loaded_snapshot.begin(), loaded_snapshot.end()));
        s.start();
        s.sign_in();
        // Ten top-level folders hold 10,000 files; the selection names them file by file.
        std::vector<int> files;
        directory& tree = *s.m->tree();
        for (int f = 0; f < tree.file_count() && files.size() < 10000; ++f)
            if (tree.path_from_file(f).compare(0, 10, "projects 1") == 0) files.push_back(f);
        if (files.size() != 10000 || tree.file_count() != 100000) std::abort();
        state.ResumeTiming();
        s.queue.post([&] { s.m->schedule_batch_delete({}, files); });
        s.pump();
    }
    state.counters["removed"] = static_cast<double>(s.m->tree()->file_ids_with_state(FileState::removed).size());
}
BENCHMARK(batch_delete_of_10000_in_a_100000_file_tree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
