// Twins: two files of one content whose names give one cache extension, so
// that they share one cache file. One is downloaded; whatever happens to the
// other (an upload of it whose local file changed after the store read it,
// a download that fails, is cancelled or brings another content), the
// downloaded one keeps its cache file with the store's bytes, a save writes
// the bytes it checked and Open hands out no other bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "store_model_fixture.h"

namespace qv::test {
namespace {

const std::string content = "abc";
const std::string rewritten = "xyz";  // the same size: only the bytes tell

struct model_twin_cache_files_test : store_model_fixture {
    temp_dir local;
    temp_dir out;

    // earlier.txt downloaded, later.txt listed with the same content.
    void sign_in_with_twins() {
        std::filesystem::remove_all(dir.path() + "/ann@example.com.bin");
        store.containers[user].clear();
        store.put(user, "earlier.txt", content);
        store.put(user, "later.txt", content);
        ASSERT_EQ(sign_in(), "");
        on_model([&](model& mm) { mm.schedule_batch_download({}, {file("earlier.txt")}); });
        ASSERT_EQ(tree().file_file_state(file("earlier.txt")), FileState::downloaded);
        ASSERT_EQ(cache_of("earlier.txt"), cache_of("later.txt"));
    }

    // Uploads `name` from a local file of the twins' content, which is
    // rewritten once the store has read it; the answer is not pumped yet.
    void upload_then_rewrite(const std::string& name) {
        const std::string path = local.file(name);
        write_file(path, content);
        model_queue.post([this, name, path] { m->direct_upload(0, name, path, {}); });
        model_queue.pump();  // the store takes the file's bytes at once
        write_file(path, rewritten);
    }

    // Open of `name`; the bytes at the path it handed out, read when it answered.
    struct opened {
        bool answered = false;
        std::string path;
        std::string bytes;
    };
    std::shared_ptr<opened> open(const std::string& name) {
        auto answer = std::make_shared<opened>();
        on_model([&](model& mm) {
            mm.file_path(file(name), [answer](FileType, std::string path) {
                answer->answered = true;
                answer->path = path;
                if (!path.empty()) answer->bytes = text_of(read_file(path));
            });
        });
        return answer;
    }

    void download(const std::string& name) {
        on_model([&](model& mm) { mm.schedule_batch_download({}, {file(name)}); });
    }
};

TEST_F(model_twin_cache_files_test, a_downloaded_twin_keeps_its_cache_file_with_the_stores_bytes) {
    struct outcome {
        int unwritten = 0;
        std::shared_ptr<opened> open;
    };
    const struct {
        const char* what;
        std::function<void(model_twin_cache_files_test&, outcome&)> run;
        bool later_downloaded;  // how the other twin ends
    } cases[] = {
        {"saved while a copy in of the same content waits for the save",
         [](model_twin_cache_files_test& t, outcome& o) {
             t.os->hold_digests(true);
             t.on_model([&](model& mm) {
                 mm.save_all(t.out.path(), {}, {t.file("earlier.txt")}, [&o](int count) { o.unwritten = count; });
             });
             t.upload_then_rewrite("later.txt");
             t.pump();
             t.os->hold_digests(false);
             t.os->end_held_digests();
             t.pump();
             EXPECT_EQ(text_of(read_file(t.out.file("earlier.txt"))), content) << "the bytes the save checked";
             EXPECT_EQ(o.unwritten, 0);
         },
         true},
        {"opened while a copy in of the same content runs",
         [](model_twin_cache_files_test& t, outcome& o) {
             t.os->hold_digests(true);
             t.upload_then_rewrite("later.txt");
             t.pump();
             o.open = t.open("earlier.txt");
             t.os->hold_digests(false);
             t.os->end_held_digests();
             t.pump();
         },
         true},
        {"opened while a copy in checks what it copied over a missing cache file",
         [](model_twin_cache_files_test& t, outcome& o) {
             std::filesystem::remove(t.cache_of("earlier.txt"));
             t.os->hold_digests(true);
             const std::string path = t.local.file("later.txt");
             write_file(path, content);
             t.on_model([&](model& mm) { mm.direct_upload(0, "later.txt", path, {}); });
             o.open = t.open("earlier.txt");
             EXPECT_FALSE(o.open->answered) << "Open waits for the copy in";
             t.os->hold_digests(false);
             t.os->end_held_digests();
             t.pump();
         },
         true},
        {"the other uploaded, its local file changed after the store read it",
         [](model_twin_cache_files_test& t, outcome&) {
             t.upload_then_rewrite("later.txt");
             t.pump();
         },
         true},
        {"the other downloaded, the store failing",
         [](model_twin_cache_files_test& t, outcome&) {
             t.store.failures["object"] = 500;
             t.download("later.txt");
             t.store.failures.clear();
         },
         false},
        {"the other's download cancelled",
         [](model_twin_cache_files_test& t, outcome&) {
             t.store.modes["object"] = http_reply::held;
             t.download("later.txt");
             t.on_model([](model& mm) { mm.cancel_networkoperations([](unsigned long) {}); });
             t.store.modes.clear();
             t.os->release_all();
             t.pump();
         },
         false},
        {"the other downloaded, changed on the store since the listing",
         [](model_twin_cache_files_test& t, outcome&) {
             t.store.put(user, "later.txt", "another content");
             t.download("later.txt");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sign_in_with_twins();
        outcome o;
        c.run(*this, o);
        EXPECT_EQ(tree().file_file_state(file("earlier.txt")), FileState::downloaded);
        EXPECT_EQ(tree().file_file_state(file("later.txt")),
                  c.later_downloaded ? FileState::downloaded : FileState::remote);
        if (o.open) {
            EXPECT_TRUE(o.open->answered);
            EXPECT_EQ(o.open->path, cache_of("earlier.txt"));
            EXPECT_EQ(o.open->bytes, content) << "Open hands out the file's own bytes";
        }
        expect_cache_matches_store();
        sign_out();
    }
}

TEST_F(model_twin_cache_files_test, a_save_holds_its_cache_files_until_its_copies_landed) {
    sign_in_with_twins();
    const std::string saved = out.file("earlier.txt");
    model_queue.post([&] { m->save_all(out.path(), {}, {file("earlier.txt")}, {}); });
    // Until the copy out is asked for; it has not run yet.
    while (os->copy_hierarchy_calls.empty()) {
        ASSERT_GT(os->io.pump() + os->gui.pump() + model_queue.pump(), 0u);
    }
    bool started = false;
    bool saved_first = false;
    model_queue.post([&] {
        m->cache().run({cache_of("earlier.txt")}, [&](model& mm, const cache_hold& hold) {
            started = true;
            saved_first = file_exists(saved);
            mm.cache().end(hold);
        });
    });
    model_queue.pump();
    EXPECT_FALSE(started) << "a write of the file would replace the bytes the save checked";
    pump();
    EXPECT_TRUE(started);
    EXPECT_TRUE(saved_first);
    EXPECT_EQ(text_of(read_file(saved)), content);
}

TEST_F(model_twin_cache_files_test, open_looks_at_a_cache_file_after_the_step_that_holds_it) {
    sign_in_with_twins();
    cache_hold held;
    on_model([&](model& mm) { mm.cache().run({cache_of("earlier.txt")}, [&](model&, const cache_hold& hold) { held = hold; }); });
    const auto answer = open("earlier.txt");
    EXPECT_FALSE(answer->answered) << "a write may be replacing the file";
    on_model([&](model& mm) { mm.cache().end(held); });
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->bytes, content);
}

}  // namespace
}  // namespace qv::test
