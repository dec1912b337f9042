// One client of bench/cache_race.sh (run by hand against the local test stack,
// never by the tests): the program's model over the desktop platform, signed
// in as the first test user with a data folder of its own, working in folders
// every client shares.
//
//   seed   puts the shared folders: ZELVO_RACE_TOP/f0..f3, six files each,
//          drawn from five contents (so files of one content share a cache file)
//   race   until ZELVO_RACE_END (seconds since the epoch; else for
//          ZELVO_RACE_SECONDS from its sign-in): replaces random objects with other contents
//          (the changes come "from elsewhere" for every other client), lists,
//          downloads and saves the folders, and checks its cache as it goes;
//          then waits ZELVO_RACE_QUIET_SECONDS for every client to stop, lists,
//          downloads everything once more and checks that every file shown
//          downloaded holds exactly the store's bytes
//   clean  removes the shared folders
//
// Each prints one "race client" line with its counts; a mismatch fails it.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <unistd.h>

#include "server_store.h"
#include "services_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr int folder_count = 4;
constexpr int files_per_folder = 6;
constexpr int content_count = 5;

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

QByteArray content(int index) {
    static const size_t sizes[content_count] = {40000, 90000, 20000, 3000, 150000};
    return patterned_bytes(sizes[index], 100 + static_cast<unsigned>(index));
}

class cache_race : public services_against_stack {
protected:
    void SetUp() override {
        services_against_stack::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        top_ = env_or("ZELVO_RACE_TOP", "race");
        server_ = std::make_unique<server_store>(*stack_, stack_->users[0]);
        ASSERT_TRUE(server_->signed_in());
    }

    std::string folder(int f) const { return top_ + "/f" + std::to_string(f); }
    std::string object(int f, int i) const { return folder(f) + "/file" + std::to_string(i) + ".bin"; }

    // Every file below the shared folders that the tree shows downloaded, with its cache path.
    std::map<std::string, std::string> downloaded() {
        return on_model<std::map<std::string, std::string>>([this](model& m) {
                   std::map<std::string, std::string> out;
                   for (int f = 0; f < folder_count; ++f)
                       for (int i = 0; i < files_per_folder; ++i) {
                           const int file = find_file(*m.tree(), object(f, i));
                           if (file < 0 || m.tree()->file_file_state(file) != FileState::downloaded) continue;
                           out[object(f, i)] = m.hash_path(m.tree()->file_hash(file), m.tree()->file_name(file));
                       }
                   return out;
               })
            .value_or(std::map<std::string, std::string>{});
    }

    // Cache files that are empty or whose bytes are not the content their name gives.
    int bad_cache_files() {
        const std::string dir = on_model<std::string>([](model& m) { return m.cache().dir(); }).value_or("");
        int bad = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const QByteArray bytes = read_bytes(entry.path().string());
            const std::string name = entry.path().filename().string();
            // A part kept for a resume is shorter than its content and may stay.
            if (bytes.isEmpty() || (md5_of(bytes) != name.substr(0, 32) && !is_part(bytes, name))) ++bad;
        }
        return bad;
    }
    static bool is_part(const QByteArray& bytes, const std::string& name) {
        for (int c = 0; c < content_count; ++c) {
            const QByteArray whole = content(c);
            if (md5_of(whole) == name.substr(0, 32)) return bytes.size() < whole.size() && whole.startsWith(bytes);
        }
        return false;
    }

    std::vector<int> folder_ids() {
        std::vector<int> ids;
        for (int f = 0; f < folder_count; ++f) ids.push_back(folder_id(folder(f)));
        return ids;
    }
    void list_again() {
        for (int id : folder_ids())
            if (id >= 0) services_->enqueue([id](model& m) { m.load_fresh_folder(id); });
    }
    void pause(std::chrono::milliseconds ms) {
        run_until([] { return false; }, ms);
    }

    std::string top_;
    std::unique_ptr<server_store> server_;
};

TEST_F(cache_race, seed) {
    for (int f = 0; f < folder_count; ++f)
        for (int i = 0; i < files_per_folder; ++i)
            ASSERT_EQ(server_->put(object(f, i), content((f + i) % 2)).status, 201);
}

TEST_F(cache_race, clean) { EXPECT_TRUE(server_->remove_all(top_ + "/")); }

TEST_F(cache_race, race) {
    const auto seconds = std::chrono::seconds(std::atoi(env_or("ZELVO_RACE_SECONDS", "60").c_str()));
    const auto quiet = std::chrono::seconds(std::atoi(env_or("ZELVO_RACE_QUIET_SECONDS", "20").c_str()));
    ASSERT_EQ(login(stack_->users[0], false), "");
    ASSERT_TRUE(settle([this](model& m) { return m.tree()->dir_from_path(folder(folder_count - 1)) >= 0; }, 120s));
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    const std::string saved = data_.file("saved");
    fs::create_directories(saved);
    int changes = 0, downloads = 0, saves = 0, checked = 0, mismatches = 0, bad = 0;

    // Every client stops changing at the same wall-clock time, however long its sign-in took.
    const char* until = std::getenv("ZELVO_RACE_END");
    const auto end = until ? std::chrono::system_clock::from_time_t(std::atoll(until))
                           : std::chrono::system_clock::now() + seconds;
    while (std::chrono::system_clock::now() < end) {
        const int f = static_cast<int>(random() % folder_count);
        switch (random() % 6) {
            case 0:
            case 1:
                server_->put(object(f, static_cast<int>(random() % files_per_folder)),
                             content(static_cast<int>(random() % content_count)));
                ++changes;
                break;
            case 2: list_again(); break;
            case 3:
            case 4:
                services_->schedule_batch_download({folder_id(folder(f))}, {});
                ++downloads;
                break;
            default:
                services_->save_all(saved, {folder_id(folder(f))}, {});
                ++saves;
        }
        pause(std::chrono::milliseconds(20 + random() % 200));
        // Whatever the store holds by now, a downloaded file's cache file
        // holds the content of the hash the tree gives it.
        for (const auto& [path, cache] : downloaded()) {
            const QByteArray bytes = read_bytes(cache);
            ++checked;
            if (md5_of(bytes) != fs::path(cache).filename().string().substr(0, 32)) {
                ++mismatches;
                std::cerr << "during the race: " << path << " downloaded, cache file " << cache << " holds "
                          << bytes.size() << " other bytes\n";
            }
        }
    }

    // Every client has stopped changing objects: list, download, compare
    // with the store. The model thread runs its newest task first, so a
    // check may run before the listings it follows: rounds go on until one
    // leaves every file downloaded.
    pause(quiet);
    for (int round = 0; round == 0 || (round < 4 && downloaded().size() < size_t{folder_count * files_per_folder});
         ++round) {
        list_again();
        pause(std::chrono::milliseconds(500));
        ASSERT_TRUE(settle([](model&) { return true; }, 120s));
        services_->schedule_batch_download(folder_ids(), {});
        pause(std::chrono::milliseconds(500));
        const bool settled = settle(
            [this](model& m) {
                for (int f = 0; f < folder_count; ++f)
                    for (int i = 0; i < files_per_folder; ++i) {
                        const int file = find_file(*m.tree(), object(f, i));
                        if (file >= 0 && m.tree()->file_file_state(file) == FileState::downloading) return false;
                    }
                return true;
            },
            180s);
        if (!settled) {
            const std::string seen = on_model<std::string>([](model& m) {
                                         return std::to_string(m.net_operation_count()) + " network operations, " +
                                                std::to_string(m.cache().waiting()) + " waiting cache steps";
                                     }).value_or("no answer from the model");
            FAIL() << "the last downloads did not end: " << seen;
        }
    }
    int final_checked = 0, final_mismatches = 0;
    for (const auto& [path, cache] : downloaded()) {
        const server_reply stored = server_->get(path);
        ++final_checked;
        if (stored.status != 200 || read_bytes(cache) != stored.body) {
            ++final_mismatches;
            std::cerr << "at the end: " << path << " downloaded, its cache file " << cache
                      << " does not hold the store's bytes\n";
        }
    }
    bad = bad_cache_files();
    std::cout << "race client " << ::getpid() << ": " << changes << " changes, " << downloads << " downloads, "
              << saves << " saves; during: " << checked << " checks, " << mismatches << " mismatches; at the end: "
              << final_checked << " downloaded files, " << final_mismatches << " not the store's bytes, " << bad
              << " bad cache files" << std::endl;
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(final_mismatches, 0);
    EXPECT_EQ(final_checked, folder_count * files_per_folder) << "every file ends downloaded";
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace qv::test
