// Reading a JSON container listing of 10,000 and 100,000 objects: list_parser
// over the in-place scanner, against RapidJSON's in-situ SAX reader on the
// same bytes with a handler that keeps the same five fields per object; the
// model's whole read of one page (scan, names, sizes and hashes packed), per
// name; and the next page's marker found at a page's end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/reader.h>

#include "model/folder_listing.h"
#include "net/openstack_listing.h"

namespace {

// The shape the object store returns for a container listing.
std::string make_listing(int count) {
    std::string text = "[";
    char entry[512];
    for (int i = 0; i < count; ++i) {
        std::snprintf(entry, sizeof entry,
                      "%s{\"hash\": \"%08x9f00b204e9800998ecf8427e\", \"last_modified\": "
                      "\"2024-01-%02dT03:04:05.123456\", \"bytes\": %d, \"name\": \"Folder %d/photo_%06d.jpg\", "
                      "\"content_type\": \"image/jpeg\"}",
                      i ? ", " : "", static_cast<unsigned>(i) * 2654435761u, i % 28 + 1, i * 37 % 9000000, i / 100,
                      i);
        text += entry;
    }
    text += "]";
    return text;
}

void list_parser_scan(benchmark::State& state) {
    const std::string text = make_listing(static_cast<int>(state.range(0)));
    size_t objects = 0;
    for (auto _ : state) {
        qv::openstack::list_parser parser;
        parser.scan(text.c_str(), text.size());
        objects = parser.objects_.size();
        benchmark::DoNotOptimize(parser.objects_.data());
    }
    if (objects != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong entry count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["listing_bytes"] = static_cast<double>(text.size());
}

// Keeps, per object, the offsets of the same five values list_parser keeps.
struct insitu_handler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, insitu_handler> {
    enum field { none, name, bytes, hash, last_modified, content_type };
    const char* base = nullptr;
    field key = none;
    qv::openstack::object_entry entry;
    std::vector<qv::openstack::object_entry> objects;

    qv::json::range at(const char* str, rapidjson::SizeType length) const {
        const auto begin = static_cast<uint32_t>(str - base);
        return {begin, begin + length};
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        key = none;
        const struct {
            const char* word;
            field f;
        } fields[] = {{"name", name}, {"bytes", bytes}, {"hash", hash}, {"last_modified", last_modified},
                      {"content_type", content_type}};
        for (const auto& candidate : fields)
            if (std::strlen(candidate.word) == length && std::memcmp(candidate.word, str, length) == 0)
                key = candidate.f;
        return true;
    }
    bool String(const char* str, rapidjson::SizeType length, bool) {
        switch (key) {
        case name: entry.name = at(str, length); break;
        case hash: entry.hash = at(str, length); break;
        case last_modified: entry.last_modified = at(str, length); break;
        case content_type: entry.content_type = at(str, length); break;
        default: break;
        }
        return true;
    }
    bool Uint(unsigned value) {
        if (key == bytes) entry.bytes = {value, value};
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        objects.push_back(entry);
        entry = {};
        return true;
    }
};

void rapidjson_insitu_sax(benchmark::State& state) {
    const std::string text = make_listing(static_cast<int>(state.range(0)));
    std::vector<char> buffer(text.size() + 1);
    size_t objects = 0;
    for (auto _ : state) {
        // In-situ reading writes into its buffer, so each pass gets a fresh copy.
        state.PauseTiming();
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        state.ResumeTiming();
        insitu_handler handler;
        handler.base = buffer.data();
        rapidjson::InsituStringStream stream(buffer.data());
        rapidjson::Reader reader;
        reader.Parse<rapidjson::kParseInsituFlag>(stream, handler);
        objects = handler.objects.size();
        benchmark::DoNotOptimize(handler.objects.data());
    }
    if (objects != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong entry count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["listing_bytes"] = static_cast<double>(text.size());
}

// What the model does with a page's reply (read_listing_page), reported per
// name: the target is about a microsecond.
void listing_page_read(benchmark::State& state) {
    const std::string text = make_listing(static_cast<int>(state.range(0)));
    size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qv::openstack::listing_reply reply;
        reply.status = 200;
        reply.body = text;
        state.ResumeTiming();
        qv::listing_page page = qv::read_listing_page(std::move(reply), 0);
        entries = page.listed.size();
        benchmark::DoNotOptimize(page.listed);
    }
    if (entries != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong entry count");
    state.counters["per_name"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void last_object_name(benchmark::State& state) {
    const std::string text = make_listing(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qv::openstack::last_object_name(text.c_str(), text.size()));
}

}  // namespace

BENCHMARK(listing_page_read)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(last_object_name)->Arg(10000);
BENCHMARK(list_parser_scan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(rapidjson_insitu_sax)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
