// A model signed in over the test kit's object store, with helpers that name
// files and folders by path and show the object requests as text.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "support/md5.h"

namespace qv::test {

inline const char* const user = "ann@example.com";

struct store_model_fixture : model_fixture {
    // Signs in over a container holding these objects.
    void sign_in_with(const std::vector<std::string>& names) {
        for (const auto& name : names) store.put(user, name, "content of " + name);
        ASSERT_EQ(sign_in(), "");
        ASSERT_NE(m->tree(), nullptr);
    }

    directory& tree() { return *m->tree(); }
    int folder(const std::string& path) { return tree().dir_from_path(path); }
    int file(const std::string& path) {
        const size_t cut = path.rfind('/');
        if (cut == std::string::npos) return tree().file_from_name(0, path);
        return tree().file_from_name(folder(path.substr(0, cut)), path.substr(cut + 1));
    }
    std::string id(int n) const { return std::to_string(n); }

    // The object requests from call `first` on, as "DELETE path" or
    // "COPY from -> to", paths as sent (percent-encoded) below the container.
    std::set<std::string> requests(size_t first) const {
        const std::string base = std::string(storage_url) + "/ann%40example.com/";
        std::set<std::string> out;
        const auto calls = os->calls();
        for (size_t i = first; i < calls.size(); ++i) {
            const http_call& call = calls[i];
            if (call.url.compare(0, base.size(), base) != 0) continue;
            const std::string path = call.url.substr(base.size());
            if (call.verb == REMOVE) out.insert("DELETE " + path);
            if (call.verb == PUT && !call.header("X-Copy-From").empty())
                out.insert("COPY " + call.header("X-Copy-From").substr(std::string("ann%40example.com/").size()) +
                           " -> " + path);
        }
        return out;
    }

    std::set<std::string> stored() const {
        std::set<std::string> names;
        for (const auto& entry : store.containers.at(user)) names.insert(entry.first);
        return names;
    }

    // Object requests that match `answer` get its status; the rest go to the store.
    void answer_with(std::function<int(const http_call&)> answer, http_reply::mode_t mode = http_reply::now) {
        os->set_handler([this, answer, mode](const http_call& call) {
            const int status = answer(call);
            if (status < 0) return store.answer(call);
            http_reply reply = http_reply::with_status(status);
            reply.mode = mode;
            return reply;
        });
    }

    static bool is_delete_of(const http_call& call, const std::string& path) {
        return call.verb == REMOVE && call.url.size() >= path.size() &&
               call.url.compare(call.url.size() - path.size(), path.size(), path) == 0;
    }

    static std::string text_of(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

    std::string cache_of(const std::string& path) {
        const int f = file(path);
        return m->hash_path(tree().file_hash(f), tree().file_name(f));
    }

    // Every downloaded file's cache file holds the store's bytes of it, and
    // every file in the cache is a cache file (no write's staging name left)
    // holding the content its name gives.
    void expect_cache_matches_store() {
        for (const auto& [name, object] : store.containers.at(user)) {
            const int f = file(name);
            if (f < 0 || tree().file_file_state(f) != FileState::downloaded) continue;
            SCOPED_TRACE(name);
            EXPECT_EQ(md5_hex(tree().file_hash(f)), object.md5);
            const std::string cached = text_of(read_file(cache_of(name)));
            EXPECT_TRUE(cached == object.bytes) << "cached " << cached.size() << " bytes of MD5 " << md5_hex_of(cached)
                                                << ", the store holds " << object.bytes.size();
        }
        for (const auto& entry : std::filesystem::directory_iterator(m->cache().dir())) {
            const std::string name = entry.path().filename().string();
            const std::string content = text_of(read_file(entry.path().string()));
            EXPECT_FALSE(content.empty()) << name << " is empty";
            EXPECT_EQ(name.find('.', 33), std::string::npos) << name << " is no cache file's name";
            const std::string digits = name.substr(0, 32);
            EXPECT_EQ(md5_hex_of(content), digits) << name << " holds another content";
        }
    }

    size_t call_index(const std::function<bool(const http_call&)>& match) const {
        const auto calls = os->calls();
        for (size_t i = calls.size(); i-- > 0;)
            if (match(calls[i])) return i;
        ADD_FAILURE() << "no such call";
        return 0;
    }
};

}  // namespace qv::test
