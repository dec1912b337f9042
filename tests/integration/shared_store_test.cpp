// The storage shared with the store's own client and rclone: what they make
// (large objects of segments, empty files, long names, a file and a folder of
// one name, backslashes and tabs) is shown, downloaded and saved whole, the
// saved folder passes `rclone check` against the store, and what the client
// uploads, renames and deletes the tools list as the client shows it.
#include <algorithm>
#include <filesystem>
#include <set>

#include "peer_tools.h"
#include "server_store.h"
#include "services_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class shared_store : public services_against_stack {
protected:
    void SetUp() override {
        services_against_stack::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        top_ = unique_prefix("shared");
        top_.pop_back();
        server_ = std::make_unique<server_store>(*stack_, alice());
        ASSERT_TRUE(server_->signed_in());
        tools_ = std::make_unique<peer_tools>(*stack_, alice());
    }
    void TearDown() override {
        if (server_) {
            EXPECT_TRUE(server_->remove_all(top_ + "/"));
            // The tools keep the segments in a container of their own, named by the object.
            tools_->swift({"delete", tools_->container() + "_segments", "--prefix", top_ + "/"});
        }
        services_against_stack::TearDown();
    }
    const stack_user& alice() const { return stack_->users[0]; }

    // A local file of these bytes, uploaded by `swift` under `name` with these options.
    void swift_upload(const std::string& name, const QByteArray& bytes, const std::vector<std::string>& options) {
        const std::string local = data_.file("upload-" + std::to_string(++uploads_));
        ASSERT_TRUE(write_bytes(local, bytes));
        std::vector<std::string> args = {"upload", tools_->container(), local, "--object-name", name};
        args.insert(args.end(), options.begin(), options.end());
        const tool_run run = tools_->swift(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    void rclone_upload(const std::string& name, const QByteArray& bytes, const std::vector<std::string>& options) {
        const std::string local = data_.file("upload-" + std::to_string(++uploads_));
        ASSERT_TRUE(write_bytes(local, bytes));
        std::vector<std::string> args = {"copyto", local, "remote:" + name};
        args.insert(args.end(), options.begin(), options.end());
        const tool_run run = tools_->rclone(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }

    void sign_in() {
        ASSERT_EQ(login(alice(), false), "");
        ASSERT_TRUE(settle([this](model& m) { return m.tree()->dir_from_path(top_) >= 0; }, 120s));
    }
    // Lists the folder and everything below it that the tree holds.
    void list_below(const std::string& path) {
        services_->enqueue([id = folder_id(path)](model& m) { m.load_fresh_folder(id); });
        ASSERT_TRUE(settle([](model&) { return true; }));
    }
    uint64_t shown_size(const std::string& path) {
        return on_model<uint64_t>([path](model& m) { return m.tree()->file_size(find_file(*m.tree(), path)); })
            .value_or(0);
    }
    // The tree's files below the folder, as paths.
    std::vector<std::string> shown_files(const std::string& below) {
        return on_model<std::vector<std::string>>([below](model& m) {
                   std::vector<std::string> paths;
                   const directory& tree = *m.tree();
                   for (int f = 0; f < tree.file_count(); ++f) {
                       if (tree.file_file_state(f) == FileState::removed) continue;
                       const std::string path = tree.path_from_file(f);
                       if (path.rfind(below, 0) == 0) paths.push_back(path);
                   }
                   std::sort(paths.begin(), paths.end());
                   return paths;
               })
            .value_or(std::vector<std::string>{});
    }

    using named_bytes = std::vector<std::pair<std::string, QByteArray>>;
    // Every object's file is downloaded.
    static std::function<bool(model&)> all_downloaded(named_bytes held) {
        return [held = std::move(held)](model& m) {
            for (const auto& object : held) {
                const int file = find_file(*m.tree(), object.first);
                if (file < 0 || m.tree()->file_file_state(file) != FileState::downloaded) return false;
            }
            return true;
        };
    }
    // The program ends once the snapshot of the downloaded state is on disk
    // (the write that follows a download may wait out the pause after the
    // one before), and starts and signs in again.
    void restart_and_sign_in() {
        run_until([] { return false; }, std::chrono::milliseconds(model::snapshot_pause_ms + 500));
        ASSERT_TRUE(wait_on_model([](model& m) { return !m.saving(); }));
        restart(alice());
        sign_in();
    }
    // A save of the folder into a new local folder `local` writes every
    // object whole and tells of nothing unwritten.
    void saved_whole(const std::string& folder, const named_bytes& held, const std::string& local) {
        const std::string destination = data_.file(local);
        fs::create_directories(destination);
        auto told = make_box<int>();
        services_->save_all(destination, {folder_id(folder)}, {}, [told](int count) { told->set(count); });
        EXPECT_TRUE(run_until([&] {
            for (const auto& [path, bytes] : held)
                if (read_bytes(destination + "/" + path).size() != bytes.size()) return false;
            return true;
        }));
        for (const auto& [path, bytes] : held) EXPECT_TRUE(read_bytes(destination + "/" + path) == bytes) << path;
        EXPECT_FALSE(told->wait(std::chrono::milliseconds(200)));
    }

    std::string top_;
    int uploads_ = 0;
    std::unique_ptr<server_store> server_;
    std::unique_ptr<peer_tools> tools_;
};

TEST_F(shared_store, what_swift_and_rclone_make_is_downloaded_and_saved_whole_and_passes_rclone_check) {
    const std::string plain = top_ + "/plain";
    const std::string renamed = top_ + "/renamed";
    const QByteArray slo = patterned_bytes(3 * 1048576 + 524288, 31);
    const QByteArray dlo = patterned_bytes(3670016, 32);
    const QByteArray chunked = patterned_bytes(2 * 1048576 + 999, 33);
    const std::string long_name = std::string(296, 'l') + ".txt";
    swift_upload(plain + "/slo.bin", slo, {"--segment-size", "1048576", "--use-slo"});
    swift_upload(plain + "/dlo.bin", dlo, {"--segment-size", "1048576"});
    rclone_upload(plain + "/chunked.bin", chunked, {"--swift-chunk-size", "1M"});
    rclone_upload(plain + "/empty.txt", {}, {});
    swift_upload(plain + "/back\\slash.txt", patterned_bytes(10, 34), {});
    swift_upload(plain + "/tab\there.txt", patterned_bytes(11, 35), {});
    swift_upload(renamed + "/" + long_name, patterned_bytes(12, 36), {});
    swift_upload(renamed + "/same", patterned_bytes(13, 37), {});
    swift_upload(renamed + "/same/inner.txt", patterned_bytes(14, 38), {});
    if (HasFatalFailure()) return;
    sign_in();
    if (HasFatalFailure()) return;
    list_below(plain);
    list_below(renamed);
    list_below(renamed + "/same");
    // Swift lists a static large object with its whole size; radosgw lists
    // the manifest's own size and the MD5 of nothing, so there the true size
    // is known only once the client has asked (checked after the download).
    if (!stack_->radosgw()) {
        EXPECT_EQ(shown_size(plain + "/slo.bin"), static_cast<uint64_t>(slo.size()));
    }

    services_->schedule_batch_download({folder_id(top_)}, {});
    ASSERT_TRUE(settle(
        [&](model& m) {
            for (const char* name : {"/slo.bin", "/dlo.bin", "/chunked.bin", "/back\\slash.txt"}) {
                const int file = find_file(*m.tree(), plain + name);
                if (file < 0 || m.tree()->file_file_state(file) != FileState::downloaded) return false;
            }
            return true;
        },
        120s));
    EXPECT_EQ(shown_size(plain + "/slo.bin"), static_cast<uint64_t>(slo.size()));
    EXPECT_EQ(shown_size(plain + "/dlo.bin"), static_cast<uint64_t>(dlo.size()));
    EXPECT_EQ(shown_size(plain + "/chunked.bin"), static_cast<uint64_t>(chunked.size()));
    EXPECT_EQ(shown_size(plain + "/empty.txt"), 0u);

    const std::string destination = data_.file("saved");
    fs::create_directories(destination);
    auto told = make_box<int>();
    services_->save_all(destination, {folder_id(top_)}, {}, [told](int count) { told->set(count); });
    const std::string saved = destination + "/" + plain;
    EXPECT_TRUE(run_until([&] {
        // The copies run side by side, newest first: each one is waited for.
        return read_bytes(saved + "/slo.bin").size() == slo.size() &&
               read_bytes(saved + "/dlo.bin").size() == dlo.size() &&
               read_bytes(saved + "/chunked.bin").size() == chunked.size() && fs::exists(saved + "/empty.txt") &&
               read_bytes(saved + "/back\\slash.txt").size() == 10 &&
               read_bytes(saved + "/tab\there.txt").size() == 11 &&
               fs::exists(destination + "/" + renamed + "/same (2)");
    }, 60s));
    EXPECT_FALSE(told->wait(std::chrono::milliseconds(0)).has_value()) << "every file was written";
    EXPECT_TRUE(read_bytes(saved + "/slo.bin") == slo);
    EXPECT_TRUE(read_bytes(saved + "/dlo.bin") == dlo);
    EXPECT_TRUE(read_bytes(saved + "/chunked.bin") == chunked);

    // rclone check compares sizes with the store's listing, and radosgw lists
    // a static large object with its manifest's size: there slo.bin is left
    // to the byte comparison above.
    std::vector<std::string> check_args = {"check", saved, "remote:" + plain};
    if (stack_->radosgw()) check_args.insert(check_args.end(), {"--exclude", "slo.bin"});
    const tool_run check = tools_->rclone(check_args);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    // The names a local file system cannot take as they are, each under a name of its own.
    const std::string saved_renamed = destination + "/" + renamed;
    EXPECT_TRUE(read_bytes(saved_renamed + "/same (2)") == patterned_bytes(13, 37));
    EXPECT_TRUE(read_bytes(saved_renamed + "/same/inner.txt") == patterned_bytes(14, 38));
    size_t cut = 0;
    for (const auto& entry : fs::directory_iterator(saved_renamed)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != 'l') continue;
        ++cut;
        EXPECT_EQ(name.size(), 255u);
        EXPECT_TRUE(read_bytes(entry.path().string()) == patterned_bytes(12, 36));
    }
    EXPECT_EQ(cut, 1u);
}

TEST_F(shared_store, a_static_large_object_known_as_such_is_resumed_from_a_part_of_its_cache_file) {
    const std::string name = top_ + "/slo.bin";
    const QByteArray slo = patterned_bytes(3 * 1048576 + 524288, 51);
    swift_upload(name, slo, {"--segment-size", "1048576", "--use-slo"});
    if (HasFatalFailure()) return;
    sign_in();
    if (HasFatalFailure()) return;
    const int file = file_id(name);
    const auto downloaded = [file](model& m) { return m.tree()->file_file_state(file) == FileState::downloaded; };
    services_->schedule_batch_download({}, {file});
    ASSERT_TRUE(settle(downloaded, 60s));
    // What a broken transfer leaves: the start of the content, and the file
    // remote again. The store refuses a resume conditioned on the listed
    // hash (412); one by range alone completes it.
    const std::string cached = on_model<std::string>([file](model& m) {
                                   m.tree()->update_file_state(file, FileState::remote);
                                   return m.hash_path(m.tree()->file_hash(file), m.tree()->file_name(file));
                               }).value_or("");
    ASSERT_FALSE(cached.empty());
    ASSERT_TRUE(write_bytes(cached, slo.left(1048576 + 7)));
    services_->schedule_batch_download({}, {file});
    ASSERT_TRUE(settle(downloaded, 60s));
    EXPECT_TRUE(read_bytes(cached) == slo);
}

// A rename is a copy and a delete. Swift copies a large object's content
// into a plain object; radosgw makes a new manifest of the same segments
// (listed with 0 bytes). Either way the new name must read back whole, the
// old one be gone, the download bring the whole content, and a listing
// afterwards keep the file as it was found: its true size, downloaded.
TEST_F(shared_store, large_objects_renamed_by_the_client_read_back_whole_under_the_new_name) {
    const QByteArray slo = patterned_bytes(2 * 1048576 + 4097, 61);
    const QByteArray dlo = patterned_bytes(2 * 1048576 + 8191, 62);
    swift_upload(top_ + "/slo.bin", slo, {"--segment-size", "1048576", "--use-slo"});
    swift_upload(top_ + "/dlo.bin", dlo, {"--segment-size", "1048576"});
    if (HasFatalFailure()) return;
    sign_in();
    if (HasFatalFailure()) return;
    for (const auto& [name, bytes] : {std::pair{std::string("slo"), slo}, std::pair{std::string("dlo"), dlo}}) {
        SCOPED_TRACE(name);
        auto renamed = make_box<file_rename_result>();
        services_->file_rename(file_id(top_ + "/" + name + ".bin"), name + " renamed.bin",
                               [renamed](file_rename_result r) { renamed->set(r); });
        ASSERT_EQ(renamed->wait().value_or(file_rename_result::failed), file_rename_result::ok);
        const server_reply copy = server_->get(top_ + "/" + name + " renamed.bin");
        EXPECT_EQ(copy.status, 200);
        EXPECT_TRUE(copy.body == bytes) << copy.body.size() << " bytes read back";
        EXPECT_EQ(server_->head(top_ + "/" + name + ".bin").status, 404);
    }
    const auto both_downloaded = [&](model& m) {
        for (const char* name : {"/slo renamed.bin", "/dlo renamed.bin"}) {
            const int file = find_file(*m.tree(), top_ + name);
            if (file < 0 || m.tree()->file_file_state(file) != FileState::downloaded) return false;
        }
        return true;
    };
    ASSERT_TRUE(settle([](model&) { return true; }, 60s));
    services_->schedule_batch_download({folder_id(top_)}, {});
    ASSERT_TRUE(settle(both_downloaded, 120s));
    EXPECT_EQ(shown_size(top_ + "/slo renamed.bin"), static_cast<uint64_t>(slo.size()));
    EXPECT_EQ(shown_size(top_ + "/dlo renamed.bin"), static_cast<uint64_t>(dlo.size()));

    list_below(top_);
    ASSERT_TRUE(settle([](model&) { return true; }, 60s));
    EXPECT_TRUE(on_model<bool>(both_downloaded).value_or(false)) << "a listing after the download lost its state";
    EXPECT_EQ(shown_size(top_ + "/slo renamed.bin"), static_cast<uint64_t>(slo.size()));
    EXPECT_EQ(shown_size(top_ + "/dlo renamed.bin"), static_cast<uint64_t>(dlo.size()));
}

// A downloaded large object renamed as a file, and one inside a renamed
// folder, whichever way the store copies them: both keep their size and
// their download under the new names, across a restart too, their content
// is not fetched again, and the cache keeps no file of the old names.
TEST_F(shared_store, downloaded_large_objects_renamed_by_the_client_keep_their_size_and_download) {
    const QByteArray single = patterned_bytes(2 * 1048576 + 4093, 63);
    const QByteArray boxed = patterned_bytes(2 * 1048576 + 511, 64);
    swift_upload(top_ + "/dlo.bin", single, {"--segment-size", "1048576"});
    swift_upload(top_ + "/box/dlo.bin", boxed, {"--segment-size", "1048576"});
    if (HasFatalFailure()) return;
    route_through_relay();
    sign_in();
    if (HasFatalFailure()) return;
    services_->schedule_batch_download({folder_id(top_)}, {});
    ASSERT_TRUE(settle(all_downloaded({{top_ + "/dlo.bin", single}, {top_ + "/box/dlo.bin", boxed}}), 120s));
    const auto content_gets = [this] {
        const std::string object = encoded_path(top_ + "/");
        const std::vector<std::string> heads = relay_->request_heads();
        return std::count_if(heads.begin(), heads.end(), [&object](const std::string& head) {
            return head.rfind("GET ", 0) == 0 && head.find(object) != std::string::npos &&
                   head.find('?') == std::string::npos;
        });
    };
    const auto gets = content_gets();
    ASSERT_GE(gets, 2);

    auto renamed = make_box<file_rename_result>();
    services_->file_rename(file_id(top_ + "/dlo.bin"), "dlo renamed.bin",
                           [renamed](file_rename_result r) { renamed->set(r); });
    ASSERT_EQ(renamed->wait().value_or(file_rename_result::failed), file_rename_result::ok);
    auto folder_renamed = make_box<folder_rename_result>();
    services_->folder_rename(folder_id(top_ + "/box"), "crate",
                             [folder_renamed](folder_rename_result r) { folder_renamed->set(r); });
    ASSERT_EQ(folder_renamed->wait(60s).value_or(folder_rename_result::failed), folder_rename_result::ok);
    const named_bytes renamed_objects = {{top_ + "/dlo renamed.bin", single}, {top_ + "/crate/dlo.bin", boxed}};
    const auto kept = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(settle(all_downloaded(renamed_objects), 60s));
        std::set<std::string> cached;
        for (const auto& [path, bytes] : renamed_objects) {
            EXPECT_EQ(shown_size(path), static_cast<uint64_t>(bytes.size())) << path;
            const std::string cache_path = on_model<std::string>([path = path](model& m) {
                                               const int file = find_file(*m.tree(), path);
                                               return m.hash_path(m.tree()->file_hash(file), m.tree()->file_name(file));
                                           }).value_or("");
            EXPECT_TRUE(read_bytes(cache_path) == bytes) << path;
            cached.insert(fs::path(cache_path).filename().string());
        }
        std::set<std::string> held;
        for (const auto& entry : fs::directory_iterator(data_.file("cache/content")))
            held.insert(entry.path().filename().string());
        EXPECT_EQ(held, cached);
    };
    kept("renamed");
    restart_and_sign_in();
    if (HasFatalFailure()) return;
    kept("started again");
    list_below(top_);
    kept("listed again");

    services_->schedule_batch_download({folder_id(top_)}, {});
    ASSERT_TRUE(settle([](model&) { return true; }, 60s));
    EXPECT_EQ(content_gets(), gets);
    saved_whole(top_, renamed_objects, "saved-renamed");
}

// A downloaded large object renamed and the program closed at once, from
// the rename's own answer: the close answers once the move has ended on the
// store (on Swift, whose copy is a plain object, after the cache file's check
// and move), the old object deleted; the program ends there, and its next
// start, whose sign-in listing fails, shows the new name alone, downloaded
// with its content.
TEST_F(shared_store, a_downloaded_large_object_renamed_right_before_the_close_is_shown_under_its_new_name_alone) {
    const QByteArray bytes = patterned_bytes(24 * 1048576 + 4093, 65);
    swift_upload(top_ + "/big.bin", bytes, {"--segment-size", "4194304"});
    if (HasFatalFailure()) return;
    route_through_relay();
    sign_in();
    if (HasFatalFailure()) return;
    services_->schedule_batch_download({folder_id(top_)}, {});
    ASSERT_TRUE(settle(all_downloaded({{top_ + "/big.bin", bytes}}), 120s));

    auto renamed = make_box<file_rename_result>();
    auto closed = make_box<bool>();
    services* running = services_.get();
    services_->file_rename(file_id(top_ + "/big.bin"), "big2.bin", [running, renamed, closed](file_rename_result r) {
        renamed->set(r);
        running->close([closed] { closed->set(true); });
    });
    ASSERT_EQ(renamed->wait(120s).value_or(file_rename_result::failed), file_rename_result::ok);
    // Within the program's bound of the close.
    ASSERT_TRUE(closed->wait(10s)) << "the close did not answer";
    services_.reset();
    EXPECT_EQ(server_->head(top_ + "/big.bin").status, 404) << "the close answered before the old object's delete";

    relay_->cut_reply("format=json", 0, "GET", 1000);
    restart(alice());
    services_->enqueue([](model& m) { m.set_listing_retry_pause(10); });
    ASSERT_EQ(login(alice(), false), "");
    ASSERT_TRUE(wait_on_model([](model& m) { return !m.sign_in_listing_due(); }, 60s));
    EXPECT_GT(relay_->cuts(), 0u) << "the sign-in listing was not cut";
    EXPECT_EQ(shown_files(top_ + "/"), std::vector<std::string>{top_ + "/big2.bin"});
    EXPECT_EQ(state_of(top_ + "/big2.bin").value_or(FileState::removed), FileState::downloaded);
    const std::string cached = on_model<std::string>([path = top_ + "/big2.bin"](model& m) {
                                   const int file = find_file(*m.tree(), path);
                                   return m.hash_path(m.tree()->file_hash(file), m.tree()->file_name(file));
                               }).value_or("");
    EXPECT_TRUE(read_bytes(cached) == bytes) << read_bytes(cached).size() << " bytes cached";
}

TEST_F(shared_store, what_the_client_uploads_renames_and_deletes_swift_and_rclone_list_as_the_client_shows_it) {
    swift_upload(top_ + "/keep.txt", patterned_bytes(5, 41), {});
    if (HasFatalFailure()) return;
    sign_in();
    if (HasFatalFailure()) return;
    const int top = folder_id(top_);
    const std::string local = data_.file("tab\there \\ x.txt");
    ASSERT_TRUE(write_bytes(local, patterned_bytes(700, 42)));
    services_->file_upload(top, "tab\there \\ x.txt", local, {});
    ASSERT_TRUE(settle([&](model& m) {
        const int file = find_file(*m.tree(), top_ + "/tab\there \\ x.txt");
        return file >= 0 && m.tree()->file_file_state(file) != FileState::uploading;
    }, 60s));
    const auto both_list_as_shown = [&] {
        const std::vector<std::string> shown = shown_files(top_ + "/");
        EXPECT_EQ(tools_->swift_names(top_ + "/"), shown);
        EXPECT_EQ(tools_->rclone_names(top_ + "/"), shown);
    };
    both_list_as_shown();

    auto renamed = make_box<file_rename_result>();
    services_->file_rename(file_id(top_ + "/keep.txt"), "kept \\ again.txt",
                           [renamed](file_rename_result r) { renamed->set(r); });
    ASSERT_EQ(renamed->wait().value_or(file_rename_result::failed), file_rename_result::ok);
    ASSERT_TRUE(settle([&](model& m) { return find_file(*m.tree(), top_ + "/keep.txt") < 0 ||
                                              m.tree()->file_file_state(find_file(*m.tree(), top_ + "/keep.txt")) ==
                                                  FileState::removed; }));
    both_list_as_shown();

    services_->schedule_batch_delete({}, {file_id(top_ + "/tab\there \\ x.txt")});
    ASSERT_TRUE(settle([&](model& m) {
        return m.tree()->file_file_state(find_file(*m.tree(), top_ + "/tab\there \\ x.txt")) == FileState::removed;
    }));
    both_list_as_shown();
    EXPECT_EQ(shown_files(top_ + "/"), (std::vector<std::string>{top_ + "/kept \\ again.txt"}));
}


// The program ends and starts again over the same data folder, nothing
// changed on the store: the large objects `swift` and rclone made keep the
// size and the downloaded state their download gave them.
TEST_F(shared_store, large_objects_of_swift_and_rclone_keep_their_size_and_state_across_a_restart) {
    const std::string folder = top_ + "/kept";
    const QByteArray dlo = patterned_bytes(3670016, 61);
    const QByteArray chunked = patterned_bytes(2 * 1048576 + 999, 62);
    swift_upload(folder + "/dlo.bin", dlo, {"--segment-size", "1048576"});
    rclone_upload(folder + "/chunked.bin", chunked, {"--swift-chunk-size", "1M"});
    if (HasFatalFailure()) return;
    sign_in();
    if (HasFatalFailure()) return;
    list_below(folder);
    const named_bytes kept = {{folder + "/dlo.bin", dlo}, {folder + "/chunked.bin", chunked}};
    services_->schedule_batch_download({folder_id(folder)}, {});
    ASSERT_TRUE(settle(all_downloaded(kept), 120s));
    for (const auto& object : kept) ASSERT_EQ(shown_size(object.first), static_cast<uint64_t>(object.second.size()));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        restart_and_sign_in();
        if (HasFatalFailure()) return;
        // As the sign-in left them, and after a listing of their folder.
        for (int listed = 0; listed < 2; ++listed) {
            if (listed) list_below(folder);
            for (const auto& [path, bytes] : kept) {
                EXPECT_EQ(shown_size(path), static_cast<uint64_t>(bytes.size())) << path << " listed " << listed;
                EXPECT_EQ(state_of(path), std::optional<FileState>(FileState::downloaded)) << path;
            }
        }
    }
    saved_whole(folder, kept, "saved-kept");
}

}  // namespace
}  // namespace qv::test
