// Uploads, listings, downloads (one cut off and resumed), save to disk and
// the edits of files and folders through the services facade, each checked
// on the server's own listing. Every test works below a top folder of its
// own in the first user's container and removes it at the end.
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "services_fixture.h"
#include "support/tree_paths.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class services_files : public services_against_stack {
protected:
    void SetUp() override {
        services_against_stack::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        top_ = unique_prefix("files");
        top_.pop_back();  // the folder's own name, without the "/"
        server_ = std::make_unique<server_store>(*stack_, alice());
        ASSERT_TRUE(server_->signed_in());
    }
    void TearDown() override {
        if (server_) {
            EXPECT_TRUE(server_->remove_all(top_ + "/"));
        }
        services_against_stack::TearDown();
    }

    const stack_user& alice() const { return stack_->users[0]; }

    // Signs in and waits for the sign-in listing and the root's listing.
    void sign_in() {
        ASSERT_EQ(login(alice(), false), "");
        ASSERT_TRUE(settle([this](model& m) { return m.tree()->dir_from_path(top_) >= 0 || !has_objects_; }, 120s));
    }

    void put(const std::string& name, const QByteArray& bytes) {
        ASSERT_EQ(server_->put(name, bytes, name.back() == '/' ? "application/pseudo-folder" : "").status, 201) << name;
        has_objects_ = true;
    }

    std::set<std::string> server_names(const std::string& below) {
        const auto names = server_->names(below);
        return {names.begin(), names.end()};
    }

    std::string top_;
    bool has_objects_ = false;
    std::unique_ptr<server_store> server_;
};

TEST_F(services_files, uploads_a_local_folder_tree_and_the_server_holds_it_byte_for_byte) {
    sign_in();
    if (HasFatalFailure()) return;
    auto created = make_box<folder_create_result>();
    services_->folder_create(0, top_, [created](folder_create_result r) { created->set(r); });
    ASSERT_EQ(created->wait().value_or(folder_create_result::failed), folder_create_result::ok);
    ASSERT_TRUE(settle([](model&) { return true; }));
    const int top = folder_id(top_);
    ASSERT_GT(top, 0);

    const std::string base = data_.file("local");
    const std::map<std::string, QByteArray> files = {
        {"My Files/a b.txt", patterned_bytes(1000, 1)},
        {"My Files/x@y%z.bin", patterned_bytes(70000, 2)},
        {"\u00dcn\u00efc\u00f8d\u00e9/\u65e5\u672c\u8a9e.txt", patterned_bytes(10, 3)},
        {"\u00dcn\u00efc\u00f8d\u00e9/deep dir/f 1%2@3 +.dat", patterned_bytes(300000, 4)},
        {"top level.txt", patterned_bytes(1, 5)},
    };
    for (const auto& [name, bytes] : files) {
        fs::create_directories(fs::path(base + "/" + name).parent_path());
        ASSERT_TRUE(write_bytes(base + "/" + name, bytes));
    }
    fs::create_directories(base + "/empty dir");
    const std::vector<std::string> folders = {"My Files", "\u00dcn\u00efc\u00f8d\u00e9",
                                              "\u00dcn\u00efc\u00f8d\u00e9/deep dir", "empty dir"};
    services_->upload_all(top, base, {"My Files", "\u00dcn\u00efc\u00f8d\u00e9", "top level.txt", "empty dir"},
                          folders);

    ASSERT_TRUE(settle(
        [&](model& m) {
            for (const auto& [name, bytes] : files) {
                const int file = find_file(*m.tree(), top_ + "/" + name);
                if (file < 0 || m.tree()->file_file_state(file) != FileState::downloaded) return false;
            }
            return true;
        },
        120s))
        << "every upload ends with its content in the cache";

    std::set<std::string> expected = {top_ + "/"};
    for (const auto& folder : folders) expected.insert(top_ + "/" + folder + "/");
    for (const auto& [name, bytes] : files) expected.insert(top_ + "/" + name);
    EXPECT_EQ(server_names(top_ + "/"), expected);
    for (const auto& [name, bytes] : files) {
        const server_reply reply = server_->get(top_ + "/" + name);
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_TRUE(reply.body == bytes) << name;
        EXPECT_EQ(reply.header("etag"), md5_of(bytes)) << name;
    }
    // The tree holds the sizes and hashes the store answered.
    for (const auto& [name, bytes] : files) {
        const auto info = on_model<std::pair<uint64_t, std::string>>([path = top_ + "/" + name](model& m) {
            const int file = find_file(*m.tree(), path);
            return std::make_pair(m.tree()->file_size(file), md5_hex(m.tree()->file_hash(file)));
        });
        ASSERT_TRUE(info);
        EXPECT_EQ(info->first, static_cast<uint64_t>(bytes.size())) << name;
        EXPECT_EQ(info->second, md5_of(bytes)) << name;
    }
}

// Two files are rewritten in place (first and last MiB, same size) when
// their uploads have sent 30 %: one new, one over an object the store holds.
// Neither may leave the store a version that never existed on disk, and
// neither row may end downloaded.
TEST_F(services_files, a_file_rewritten_while_it_uploads_is_not_stored_and_its_upload_fails) {
    constexpr size_t size = 32 << 20;
    constexpr size_t mib = 1 << 20;
    const QByteArray before = patterned_bytes(1000, 21);
    put(top_ + "/kept.bin", before);
    route_through_relay();
    sign_in();
    if (HasFatalFailure()) return;
    const int top = folder_id(top_);
    ASSERT_GT(top, 0);

    const std::string base = data_.file("local");
    fs::create_directories(base);
    const std::vector<std::string> names = {"kept.bin", "new.bin"};
    std::atomic<int> rewrites_failed{0};
    for (const std::string& name : names) {
        const std::string local = base + "/" + name;
        ASSERT_TRUE(write_bytes(local, patterned_bytes(size, name.size() + 22)));
        // A time long past, so that the rewrite gives the file another.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, local.c_str(), past, 0), 0);
        const auto rewrite = [local, &rewrites_failed] {
            QFile file(QString::fromStdString(local));
            const QByteArray other = patterned_bytes(mib, 23);
            const bool done = file.open(QIODevice::ReadWrite) && file.write(other) == other.size() &&
                              file.seek(size - mib) && file.write(other) == other.size();
            if (!done) ++rewrites_failed;
        };
        relay_->at_request_bytes("/" + encoded_path(top_ + "/" + name) + " HTTP/1.1", "PUT", size * 3 / 10, rewrite);
    }
    services_->upload_all(top, base, names, {});
    ASSERT_TRUE(settle(
        [&](model& m) {
            if (relay_->hooks_run() < names.size()) return false;
            for (const std::string& name : names) {
                const int file = find_file(*m.tree(), top_ + "/" + name);
                if (file < 0 || m.tree()->file_file_state(file) == FileState::uploading) return false;
            }
            return true;
        },
        120s))
        << "both uploads ended after their files were rewritten";
    EXPECT_EQ(rewrites_failed, 0);

    const auto state_text = [this](const std::string& name) -> std::string {
        static const char* const shown[] = {"0=remote", "1=downloading", "2=uploading", "3=failed",
                                            "4=downloaded", "5=deleting", "6=removed"};
        const std::optional<FileState> state = state_of(top_ + "/" + name);
        return state ? shown[static_cast<int>(*state)] : "absent";
    };
    EXPECT_EQ(state_text("kept.bin"), "0=remote") << "the listed row as it was";
    EXPECT_EQ(state_text("new.bin"), "3=failed");
    const server_reply kept = server_->get(top_ + "/kept.bin");
    EXPECT_EQ(kept.status, 200);
    EXPECT_TRUE(kept.body == before) << "the store keeps the version it held, " << kept.body.size() << " bytes";
    EXPECT_EQ(server_->head(top_ + "/new.bin").status, 404);
    const std::string log = services_->platform().log_text();
    for (const std::string& name : names)
        EXPECT_NE(log.find("Upload of \"" + top_ + "/" + name + "\" failed (status 0)"), std::string::npos) << name;
}

TEST_F(services_files, folder_listing_brings_the_sizes_and_hashes_of_the_store) {
    const std::string folder = top_ + "/listed \u00e9";
    put(top_ + "/", {});
    put(folder + "/", {});
    put(folder + "/one \u00e9.txt", patterned_bytes(1234, 1));
    put(folder + "/two@%.bin", patterned_bytes(77, 2));
    put(folder + "/inner/three.txt", patterned_bytes(5, 3));
    sign_in();
    if (HasFatalFailure()) return;

    // Changed by another client after the sign-in.
    put(folder + "/one \u00e9.txt", patterned_bytes(4321, 9));
    const int id = folder_id(folder);
    ASSERT_GT(id, 0);
    services_->enqueue([id](model& m) { m.load_fresh_folder(id); });
    ASSERT_TRUE(settle([&](model& m) {
        return m.tree()->file_size(find_file(*m.tree(), folder + "/one \u00e9.txt")) == 4321;
    })) << "the listing refreshes the size of a changed object";

    struct row {
        std::string name;
        uint64_t size;
        std::string hash;
        FileState state;
    };
    const auto rows = on_model<std::vector<row>>([id](model& m) {
        std::vector<row> out;
        for (const auto& f : m.tree()->list_files(id)) out.push_back({f.name, f.size, md5_hex(f.hash), f.state});
        return out;
    });
    ASSERT_TRUE(rows);
    std::map<std::string, server_object> listed;
    for (const auto& object : server_->list(folder + "/"))
        if (object.name.find('/', folder.size() + 1) == std::string::npos && object.name.back() != '/')
            listed[object.name.substr(folder.size() + 1)] = object;
    ASSERT_EQ(rows->size(), listed.size());
    for (const auto& r : *rows) {
        ASSERT_TRUE(listed.count(r.name)) << r.name;
        EXPECT_EQ(r.size, static_cast<uint64_t>(listed[r.name].bytes)) << r.name;
        EXPECT_EQ(r.hash, listed[r.name].hash) << r.name;
        EXPECT_EQ(r.state, FileState::remote) << r.name;
    }
    EXPECT_EQ(listed["one \u00e9.txt"].hash, md5_of(patterned_bytes(4321, 9)));
    EXPECT_GT(folder_id(folder + "/inner"), 0);
}

TEST_F(services_files, downloads_into_the_cache_resumes_a_cut_download_and_saves_to_a_folder) {
    const std::string media = top_ + "/media \u00e9";
    const QByteArray big = patterned_bytes(5 * 1024 * 1024 + 17, 11);
    const QByteArray small = patterned_bytes(999, 12);
    put(media + "/big @%.bin", big);
    put(media + "/small.txt", small);
    route_through_relay();
    sign_in();
    if (HasFatalFailure()) return;
    const int big_file = file_id(media + "/big @%.bin");
    const int small_file = file_id(media + "/small.txt");
    ASSERT_GE(big_file, 0);
    ASSERT_GE(small_file, 0);
    ASSERT_TRUE(settle([&](model& m) { return m.tree()->file_size(big_file) == static_cast<uint64_t>(big.size()); }))
        << "the root's listing gave the size";
    const std::string cache_path =
        on_model<std::string>([big_file](model& m) {
            return m.hash_path(m.tree()->file_hash(big_file), m.tree()->file_name(big_file));
        }).value_or("");

    relay_->cut_reply(encoded_path(media + "/big @%.bin"), 2 * 1024 * 1024);
    services_->schedule_batch_download({}, {big_file});
    // The model thread runs its newest task first, so this check may come
    // before the download starts: the cut tells that it ran.
    ASSERT_TRUE(settle([&](model& m) {
        return relay_->cut_done() && m.tree()->file_file_state(big_file) == FileState::remote;
    }, 60s)) << "the cut download gives the file back as remote";
    const QByteArray partial = read_bytes(cache_path);
    ASSERT_GT(partial.size(), 0) << cache_path;
    ASSERT_LT(partial.size(), big.size());

    services_->schedule_batch_download({}, {big_file, small_file});
    ASSERT_TRUE(settle(
        [&](model& m) {
            return m.tree()->file_file_state(big_file) == FileState::downloaded &&
                   m.tree()->file_file_state(small_file) == FileState::downloaded;
        },
        60s));
    const QByteArray cached = read_bytes(cache_path);
    EXPECT_TRUE(cached == big) << "the resumed file is the object's bytes";
    EXPECT_EQ(md5_of(cached), md5_of(big));
    std::string resumed_head;
    for (const auto& head : relay_->request_heads())
        if (head.find(encoded_path(media + "/big @%.bin")) != std::string::npos) resumed_head = head;
    EXPECT_NE(resumed_head.find("Range: bytes=" + std::to_string(partial.size()) + "-"), std::string::npos)
        << resumed_head;
    EXPECT_NE(resumed_head.find("If-Match: " + md5_of(big)), std::string::npos) << resumed_head;

    auto shown = make_box<std::string>();
    services_->file_path(big_file, [shown](FileType, std::string path) { shown->set(path); });
    EXPECT_EQ(shown->wait().value_or(""), cache_path);

    const std::string destination = data_.file("saved");
    fs::create_directories(destination);
    services_->save_all(destination, {folder_id(media)}, {});
    const std::string saved_big = destination + "/" + media + "/big @%.bin";
    const std::string saved_small = destination + "/" + media + "/small.txt";
    EXPECT_TRUE(run_until([&] { return read_bytes(saved_big).size() == big.size() && read_bytes(saved_small).size() == small.size(); }));
    EXPECT_TRUE(read_bytes(saved_big) == big);
    EXPECT_TRUE(read_bytes(saved_small) == small);
}

// The local file changes after the store read it: at 30 % of the upload
// (the store then holds what was sent, or refuses it) or once the store has
// answered, before the client hears it. The cache keeps no bytes the store
// does not hold, and only a copy of the store's bytes shows downloaded.
TEST_F(services_files, an_upload_whose_local_file_changed_keeps_no_other_bytes_in_the_cache) {
    put(top_ + "/", QByteArray());
    route_through_relay();
    sign_in();
    if (HasFatalFailure()) return;
    const int top = folder_id(top_);
    ASSERT_GT(top, 0);
    const size_t size = 8 << 20;
    const QByteArray original = patterned_bytes(size, 31);
    const std::string local = data_.file("local.bin");
    const auto rewrite = [local, size] { write_bytes(local, patterned_bytes(size, 32)); };
    const auto append = [local] { std::ofstream(local, std::ios::app | std::ios::binary) << std::string(1 << 20, 'x'); };
    const struct {
        const char* name;
        bool at_answer;  // else at 30 % of the request's bytes
        std::function<void()> change;
        bool downloaded;  // the store's bytes are in the cache under that content's name
    } cases[] = {
        {"unchanged.bin", false, nullptr, true},
        {"appended at 30 percent.bin", false, append, false},
        // Another extension: a cache file of its own, which the changed copy must not become.
        {"rewritten once the store answered.dat", true, rewrite, false},
        // The stored content is the unchanged upload's, whose whole cache file
        // is there already: nothing is copied, and the row shares that file.
        {"rewritten once the store answered, beside a twin.bin", true, rewrite, true},
    };
    const std::string content_dir = on_model<std::string>([](model& m) { return m.cache().dir(); }).value_or("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_bytes(local, original));
        const std::string path = top_ + "/" + c.name;
        if (c.change && c.at_answer) relay_->before_reply(encoded_path(path), "PUT", c.change);
        if (c.change && !c.at_answer) relay_->at_request_bytes(encoded_path(path), "PUT", size * 3 / 10, c.change);
        services_->file_upload(top, c.name, local, {});
        // Ends downloaded, failed, or remote once its unlike copy was logged
        // and removed.
        const std::string unlike = "An uploaded file changed before its copy into the cache; it stays remote: " + path;
        std::string cache_path;
        ASSERT_TRUE(settle(
            [&](model& m) {
                const int file = find_file(*m.tree(), path);
                if (file < 0) return false;
                const FileState state = m.tree()->file_file_state(file);
                cache_path = m.hash_path(m.tree()->file_hash(file), c.name);
                if (state == FileState::downloaded || state == FileState::failed) return true;
                return state == FileState::remote &&
                       services_->platform().log_text().find(unlike) != std::string::npos && !fs::exists(cache_path);
            },
            120s));

        const server_reply stored = server_->get(path);
        if (!c.change || c.at_answer) {
            EXPECT_TRUE(stored.body == original) << "the store took the file as it was sent";
        }
        if (c.downloaded) {
            EXPECT_EQ(state_of(path), FileState::downloaded);
            EXPECT_TRUE(read_bytes(cache_path) == original);
        } else {
            EXPECT_NE(state_of(path), FileState::downloaded);
            EXPECT_FALSE(fs::exists(cache_path)) << cache_path;
        }
        for (const auto& entry : fs::directory_iterator(content_dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(md5_of(read_bytes(entry.path().string())), name.substr(0, 32)) << name << " holds another content";
        }
    }
}

// Two files of one content share a cache file; one object then changes on
// the store. Each must end downloaded with its own bytes under its own
// content's name, and the save write exactly those.
TEST_F(services_files, two_files_of_one_content_one_changed_after_the_listing_keep_their_own_bytes) {
    // Each folder's pair has a content of its own: a download finding the
    // listed content already cached takes it without asking the store.
    const std::map<std::string, QByteArray> listed = {{top_ + "/longer", patterned_bytes(40000, 21)},
                                                      {top_ + "/shorter", patterned_bytes(40000, 24)}};
    const std::map<std::string, QByteArray> changed = {{top_ + "/longer", patterned_bytes(90000, 22)},
                                                       {top_ + "/shorter", patterned_bytes(20000, 23)}};
    for (const auto& [folder, bytes] : listed) {
        put(folder + "/a.bin", bytes);
        put(folder + "/b.bin", bytes);
    }
    sign_in();
    if (HasFatalFailure()) return;
    for (const auto& [folder, bytes] : changed) put(folder + "/a.bin", bytes);  // from elsewhere
    std::vector<int> folders;
    for (const auto& [folder, bytes] : changed) folders.push_back(folder_id(folder));
    services_->schedule_batch_download(folders, {});
    ASSERT_TRUE(settle(
        [&](model& m) {
            for (const auto& [folder, bytes] : changed)
                for (const char* name : {"/a.bin", "/b.bin"})
                    if (m.tree()->file_file_state(find_file(*m.tree(), folder + name)) != FileState::downloaded)
                        return false;
            return true;
        },
        60s));
    for (const auto& [folder, bytes] : changed) {
        for (const auto& [name, expected] :
             std::map<std::string, QByteArray>{{"/a.bin", bytes}, {"/b.bin", listed.at(folder)}}) {
            const std::string cache = on_model<std::string>([path = folder + name](model& m) {
                                          const int file = find_file(*m.tree(), path);
                                          return m.hash_path(m.tree()->file_hash(file), m.tree()->file_name(file));
                                      }).value_or("");
            EXPECT_TRUE(read_bytes(cache) == expected) << folder + name << " cached as " << cache;
        }
    }

    const std::string destination = data_.file("saved");
    fs::create_directories(destination);
    services_->save_all(destination, folders, {});
    for (const auto& [folder, bytes] : changed) {
        const std::string saved_a = destination + "/" + folder + "/a.bin";
        const std::string saved_b = destination + "/" + folder + "/b.bin";
        EXPECT_TRUE(
            run_until([&] { return read_bytes(saved_a) == bytes && read_bytes(saved_b) == listed.at(folder); }))
            << folder;
    }
}

// A cache name already taken by a file of other bytes (an empty one, as a
// refused download of an older version left) is replaced by the content that
// came; an object deleted after the listing leaves no cache file behind.
TEST_F(services_files, a_taken_cache_name_is_replaced_and_a_vanished_object_leaves_no_cache_file) {
    const QByteArray listed = patterned_bytes(3000, 31);
    const QByteArray fresh = patterned_bytes(5000, 32);
    put(top_ + "/changed.txt", listed);
    put(top_ + "/vanished.txt", listed);
    sign_in();
    if (HasFatalFailure()) return;
    put(top_ + "/changed.txt", fresh);
    ASSERT_EQ(server_->remove(top_ + "/vanished.txt").status, 204);
    const std::string content_dir = on_model<std::string>([](model& m) { return m.cache().dir(); }).value_or("");
    const std::string taken = content_dir + "/" + md5_of(fresh) + ".TXT";
    ASSERT_TRUE(write_bytes(taken, QByteArray()));
    const std::string listed_name = content_dir + "/" + md5_of(listed) + ".TXT";

    const int changed = file_id(top_ + "/changed.txt");
    const int vanished = file_id(top_ + "/vanished.txt");
    services_->schedule_batch_download({}, {changed});
    ASSERT_TRUE(settle([&](model& m) { return m.tree()->file_file_state(changed) == FileState::downloaded; }, 60s));
    EXPECT_TRUE(read_bytes(taken) == fresh);
    EXPECT_FALSE(fs::exists(listed_name)) << "nothing stays under the listed content's name";

    services_->schedule_batch_download({}, {vanished});
    ASSERT_TRUE(settle([&](model& m) { return m.tree()->file_file_state(vanished) == FileState::remote; }, 60s));
    EXPECT_TRUE(wait_on_model([&](model&) { return !fs::exists(listed_name); })) << "the refused download's file";
}

TEST_F(services_files, creates_renames_and_deletes_files_and_folders_as_the_server_lists_them) {
    const std::string edit = top_ + "/edit";
    const QByteArray a = patterned_bytes(3000, 21);
    const QByteArray inner = patterned_bytes(40, 22);
    put(top_ + "/", {});
    put(edit + "/", {});
    put(edit + "/a file.txt", a);
    put(edit + "/sub dir/", {});
    put(edit + "/sub dir/inner \u00e9.txt", inner);
    sign_in();
    if (HasFatalFailure()) return;
    const int edit_id = folder_id(edit);
    ASSERT_GT(edit_id, 0);

    auto created = make_box<folder_create_result>();
    services_->folder_create(edit_id, "New Folder \u00e9", [created](folder_create_result r) { created->set(r); });
    ASSERT_EQ(created->wait().value_or(folder_create_result::failed), folder_create_result::ok);
    ASSERT_TRUE(settle([](model&) { return true; }));
    EXPECT_EQ(server_names(edit + "/"), (std::set<std::string>{edit + "/", edit + "/a file.txt", edit + "/sub dir/",
                                                               edit + "/sub dir/inner \u00e9.txt",
                                                               edit + "/New Folder \u00e9/"}));

    auto renamed = make_box<file_rename_result>();
    services_->file_rename(file_id(edit + "/a file.txt"), "renamed @%.txt",
                           [renamed](file_rename_result r) { renamed->set(r); });
    ASSERT_EQ(renamed->wait().value_or(file_rename_result::failed), file_rename_result::ok);
    ASSERT_TRUE(settle([&](model& m) {
        const int file = find_file(*m.tree(), edit + "/renamed @%.txt");
        return file >= 0 && m.tree()->file_file_state(file) == FileState::remote;
    }));
    EXPECT_EQ(server_names(edit + "/"), (std::set<std::string>{edit + "/", edit + "/renamed @%.txt", edit + "/sub dir/",
                                                               edit + "/sub dir/inner \u00e9.txt",
                                                               edit + "/New Folder \u00e9/"}));
    EXPECT_TRUE(server_->get(edit + "/renamed @%.txt").body == a);

    auto moved = make_box<folder_rename_result>();
    services_->folder_rename(folder_id(edit + "/sub dir"), "moved dir", [moved](folder_rename_result r) { moved->set(r); });
    ASSERT_EQ(moved->wait().value_or(folder_rename_result::failed), folder_rename_result::ok);
    ASSERT_TRUE(settle([&](model& m) {
        const int file = find_file(*m.tree(), edit + "/moved dir/inner \u00e9.txt");
        return file >= 0 && m.tree()->file_file_state(file) == FileState::remote;
    }));
    EXPECT_EQ(server_names(edit + "/"), (std::set<std::string>{edit + "/", edit + "/renamed @%.txt", edit + "/moved dir/",
                                                               edit + "/moved dir/inner \u00e9.txt",
                                                               edit + "/New Folder \u00e9/"}));
    EXPECT_TRUE(server_->get(edit + "/moved dir/inner \u00e9.txt").body == inner);

    services_->schedule_batch_delete({folder_id(edit + "/New Folder \u00e9")}, {file_id(edit + "/renamed @%.txt")});
    ASSERT_TRUE(settle([&](model& m) {
        return m.tree()->file_file_state(find_file(*m.tree(), edit + "/renamed @%.txt")) == FileState::removed;
    }));
    EXPECT_EQ(server_names(edit + "/"), (std::set<std::string>{edit + "/", edit + "/moved dir/",
                                                               edit + "/moved dir/inner \u00e9.txt"}));

    services_->schedule_batch_delete({folder_id(edit + "/moved dir")}, {});
    ASSERT_TRUE(settle([&](model& m) {
        return m.tree()->file_file_state(find_file(*m.tree(), edit + "/moved dir/inner \u00e9.txt")) == FileState::removed;
    }));
    // The deletes emptied "edit" and the top folder, so their folder objects go too.
    EXPECT_EQ(server_names(top_ + "/"), std::set<std::string>{});
}

TEST_F(services_files, a_folder_rename_moves_the_objects_put_from_outside_since_the_sign_in) {
    const std::string from = top_ + "/trip";
    const std::string to = top_ + "/trip moved";
    put(top_ + "/", {});
    put(from + "/known.txt", patterned_bytes(120, 31));
    put(from + "/sub/known 2.txt", patterned_bytes(80, 32));
    sign_in();
    if (HasFatalFailure()) return;
    const int trip = folder_id(from);
    ASSERT_GT(trip, 0);

    // Put by another client once this one has listed: its tree knows none of
    // them, at three levels, one in a folder it has never seen.
    const std::vector<std::string> outside = {"new 1.txt", "sub/new 2.txt", "sub/deep/new 3.txt", "fresh/",
                                              "fresh/new 4.txt", "fresh/x/new 5.txt"};
    for (size_t i = 0; i < outside.size(); ++i)
        put(from + "/" + outside[i], outside[i].back() == '/' ? QByteArray() : patterned_bytes(50 + i, 40 + i));
    // Two names a page, so the rename's listing of the folder takes several.
    ASSERT_TRUE(on_model<bool>([](model& m) {
        m.set_listing_page_limit(2);
        return true;
    }));

    auto moved = make_box<folder_rename_result>();
    services_->folder_rename(trip, "trip moved", [moved](folder_rename_result r) { moved->set(r); });
    ASSERT_EQ(moved->wait(120s).value_or(folder_rename_result::failed), folder_rename_result::ok);

    EXPECT_EQ(server_names(from + "/"), std::set<std::string>{});
    std::set<std::string> expected = {to + "/known.txt", to + "/sub/known 2.txt"};
    for (const auto& name : outside) expected.insert(to + "/" + name);
    EXPECT_EQ(server_names(to + "/"), expected);
    EXPECT_TRUE(server_->get(to + "/sub/deep/new 3.txt").body == patterned_bytes(52, 42));
    ASSERT_TRUE(settle([](model&) { return true; }));
    EXPECT_EQ(on_model<bool>([trip](model& m) { return m.tree()->folder_hidden(trip); }), true);
    for (const char* name : {"new 1.txt", "sub/deep/new 3.txt", "fresh/x/new 5.txt"})
        EXPECT_EQ(state_of(to + "/" + name), FileState::remote) << name;
}

// The answer to a rename's copy is cut once the store has made the copy, as
// is the answer to each copy the network layer sends again after a cut: the
// rename asks the store about both names and goes on as if the answer had
// come, for a file and for a file of a renamed folder.
TEST_F(services_files, a_rename_whose_copy_answer_is_cut_goes_on_when_the_store_made_the_copy) {
    const std::string docs = top_ + "/lost";
    const QByteArray a = patterned_bytes(200, 91), b = patterned_bytes(210, 92), c = patterned_bytes(220, 93);
    put(top_ + "/", {});
    put(docs + "/a.txt", a);
    put(docs + "/sub/b.txt", b);
    put(docs + "/sub/c.txt", c);
    route_through_relay();
    sign_in();
    if (HasFatalFailure()) return;
    // The copies sent onto `name`, each of whose answers was cut.
    const auto copies_onto = [this](const std::string& name) {
        size_t sent = 0;
        for (const auto& head : relay_->request_heads())
            if (head.compare(0, 4, "PUT ") == 0 && head.find(encoded_path(name) + " ") != std::string::npos) ++sent;
        return sent;
    };

    // Cut within the status line: no status reaches the client.
    relay_->cut_reply(encoded_path(docs + "/renamed.txt"), 10, "PUT", 10);
    auto renamed = make_box<file_rename_result>();
    services_->file_rename(file_id(docs + "/a.txt"), "renamed.txt", [renamed](file_rename_result r) { renamed->set(r); });
    ASSERT_EQ(renamed->wait(60s).value_or(file_rename_result::failed), file_rename_result::ok);
    EXPECT_TRUE(relay_->cut_done());
    EXPECT_EQ(copies_onto(docs + "/renamed.txt"), relay_->cuts());
    ASSERT_TRUE(settle([&](model& m) { return m.tree()->file_file_state(find_file(*m.tree(), docs + "/a.txt")) ==
                                              FileState::removed; }));
    EXPECT_EQ(state_of(docs + "/renamed.txt"), FileState::remote);
    EXPECT_EQ(server_names(docs + "/"),
              (std::set<std::string>{docs + "/renamed.txt", docs + "/sub/b.txt", docs + "/sub/c.txt"}));
    EXPECT_TRUE(server_->get(docs + "/renamed.txt").body == a);

    relay_->cut_reply(encoded_path(docs + "/moved/b.txt"), 10, "PUT", 10);
    auto moved = make_box<folder_rename_result>();
    services_->folder_rename(folder_id(docs + "/sub"), "moved", [moved](folder_rename_result r) { moved->set(r); });
    ASSERT_EQ(moved->wait(120s).value_or(folder_rename_result::failed), folder_rename_result::ok);
    EXPECT_TRUE(relay_->cut_done());
    EXPECT_EQ(copies_onto(docs + "/moved/b.txt"), relay_->cuts());
    ASSERT_TRUE(settle([](model&) { return true; }));
    EXPECT_EQ(server_names(docs + "/"),
              (std::set<std::string>{docs + "/renamed.txt", docs + "/moved/b.txt", docs + "/moved/c.txt"}));
    EXPECT_TRUE(server_->get(docs + "/moved/b.txt").body == b);
    EXPECT_EQ(on_model<bool>([this](model& m) { return m.tree()->folder_hidden(m.tree()->dir_from_path(top_ + "/lost/sub")); }),
              true);
    EXPECT_EQ(state_of(docs + "/moved/b.txt"), FileState::remote);
    EXPECT_EQ(state_of(docs + "/moved/c.txt"), FileState::remote);
}

// A sub-folder deleted in the program, and one another client deleted while
// the program was closed (hidden by the next sign-in's listing), stay gone
// when their parent folders are renamed: below the new names the tree shows
// what the store lists.
TEST_F(services_files, folders_renamed_after_a_sub_folder_was_deleted_here_or_elsewhere_show_what_the_store_lists) {
    const std::string here = top_ + "/here", elsewhere = top_ + "/elsewhere";
    for (const std::string& folder : {here, elsewhere}) {
        put(folder + "/keep.txt", patterned_bytes(140, 91));
        put(folder + "/sub/gone.txt", patterned_bytes(150, 92));
    }
    const auto hidden = [](const std::string& path) {
        return [path](model& m) {
            const int folder = m.tree()->dir_from_path(path);
            return folder >= 0 && m.tree()->folder_hidden(folder);
        };
    };
    sign_in();
    if (HasFatalFailure()) return;
    restart(alice());
    ASSERT_EQ(server_->remove(elsewhere + "/sub/gone.txt").status, 204);
    sign_in();
    if (HasFatalFailure()) return;
    // The first run's snapshot holds the sub-folder; the sign-in's listing hides it.
    ASSERT_TRUE(settle(hidden(elsewhere + "/sub"), 60s));
    services_->schedule_batch_delete({folder_id(here + "/sub")}, {});
    ASSERT_TRUE(settle(hidden(here + "/sub")));
    ASSERT_EQ(server_names(here + "/sub/"), std::set<std::string>{});

    for (const std::string& folder : {here, elsewhere}) {
        auto moved = make_box<folder_rename_result>();
        services_->folder_rename(folder_id(folder), folder.substr(top_.size() + 1) + " moved",
                                 [moved](folder_rename_result r) { moved->set(r); });
        ASSERT_EQ(moved->wait(120s).value_or(folder_rename_result::failed), folder_rename_result::ok) << folder;
    }
    ASSERT_TRUE(settle([](model&) { return true; }));

    const std::set<std::string> listed = server_names(top_ + "/");
    EXPECT_EQ(listed, (std::set<std::string>{here + " moved/keep.txt", elsewhere + " moved/keep.txt"}));
    const auto shown = on_model<std::set<std::string>>([this](model& m) {
        std::set<std::string> below;
        for (const std::string& path : shown_paths(*m.tree()))
            if (path.rfind(top_ + "/", 0) == 0) below.insert(path);
        return below;
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, paths_of_names({listed.begin(), listed.end()}));
}

// Another client fills the new names after this one has listed: no copy
// goes onto them, and their objects stay as that client put them.
TEST_F(services_files, a_rename_onto_names_another_client_filled_keeps_its_objects_byte_for_byte) {
    const std::string docs = top_ + "/docs";
    put(docs + "/a.txt", patterned_bytes(300, 51));
    put(top_ + "/A/one.txt", patterned_bytes(310, 52));
    put(top_ + "/A/two.txt", patterned_bytes(320, 53));
    sign_in();
    if (HasFatalFailure()) return;
    const QByteArray theirs_b = patterned_bytes(70, 61), theirs_one = patterned_bytes(90, 62);
    put(docs + "/b.txt", theirs_b);
    put(top_ + "/B/one.txt", theirs_one);

    auto renamed = make_box<file_rename_result>();
    services_->file_rename(file_id(docs + "/a.txt"), "b.txt", [renamed](file_rename_result r) { renamed->set(r); });
    EXPECT_EQ(renamed->wait().value_or(file_rename_result::failed), file_rename_result::exists);
    ASSERT_TRUE(settle([](model&) { return true; }));
    EXPECT_TRUE(server_->get(docs + "/a.txt").body == patterned_bytes(300, 51));
    EXPECT_TRUE(server_->get(docs + "/b.txt").body == theirs_b);
    EXPECT_EQ(state_of(docs + "/a.txt"), FileState::remote);
    EXPECT_EQ(state_of(docs + "/b.txt"), FileState::remote);
    EXPECT_EQ(on_model<uint64_t>([&](model& m) { return m.tree()->file_size(find_file(*m.tree(), docs + "/b.txt")); }),
              70u);

    auto moved = make_box<folder_rename_result>();
    services_->folder_rename(folder_id(top_ + "/A"), "B", [moved](folder_rename_result r) { moved->set(r); });
    EXPECT_EQ(moved->wait(120s).value_or(folder_rename_result::ok), folder_rename_result::failed);
    ASSERT_TRUE(settle([](model&) { return true; }));
    EXPECT_EQ(server_names(top_ + "/A/"), std::set<std::string>{top_ + "/A/one.txt"});
    EXPECT_EQ(server_names(top_ + "/B/"), (std::set<std::string>{top_ + "/B/one.txt", top_ + "/B/two.txt"}));
    EXPECT_TRUE(server_->get(top_ + "/A/one.txt").body == patterned_bytes(310, 52));
    EXPECT_TRUE(server_->get(top_ + "/B/one.txt").body == theirs_one);
    EXPECT_TRUE(server_->get(top_ + "/B/two.txt").body == patterned_bytes(320, 53));
    // The old folder stays with what is left; the new one shows what the store holds.
    EXPECT_EQ(on_model<bool>([this](model& m) { return m.tree()->folder_hidden(m.tree()->dir_from_path(top_ + "/A")); }),
              false);
    EXPECT_EQ(state_of(top_ + "/A/one.txt"), FileState::remote);
    EXPECT_EQ(state_of(top_ + "/B/two.txt"), FileState::remote);
    EXPECT_EQ(on_model<uint64_t>([&](model& m) { return m.tree()->file_size(find_file(*m.tree(), top_ + "/B/one.txt")); }),
              90u);
}

// Another client fills new names that this tree has no entry for: a name
// with an empty level and a folder object holding bytes. Neither is copied
// over: the name with an empty level keeps the old object (the rename
// fails), and the folder object already standing under the new name is
// kept in place of the old one.
TEST_F(services_files, a_folder_rename_copies_over_no_empty_level_name_or_folder_object_another_client_put) {
    const std::string from = top_ + "/A", to = top_ + "/B";
    const QByteArray one = patterned_bytes(110, 71), two = patterned_bytes(120, 72), old_folder = patterned_bytes(30, 73),
                     three = patterned_bytes(130, 74);
    put(top_ + "/", {});
    put(from + "/one.txt", one);
    put(from + "//two.txt", two);
    put(from + "/sub/", old_folder);
    put(from + "/sub/three.txt", three);
    sign_in();
    if (HasFatalFailure()) return;
    const QByteArray theirs_two = patterned_bytes(60, 81), theirs_folder = patterned_bytes(40, 82);
    put(to + "//two.txt", theirs_two);
    put(to + "/sub/", theirs_folder);

    auto moved = make_box<folder_rename_result>();
    services_->folder_rename(folder_id(from), "B", [moved](folder_rename_result r) { moved->set(r); });
    EXPECT_EQ(moved->wait(120s).value_or(folder_rename_result::ok), folder_rename_result::failed);
    ASSERT_TRUE(settle([](model&) { return true; }));

    EXPECT_EQ(server_names(from + "/"), std::set<std::string>{from + "//two.txt"});
    EXPECT_EQ(server_names(to + "/"),
              (std::set<std::string>{to + "//two.txt", to + "/one.txt", to + "/sub/", to + "/sub/three.txt"}));
    const std::map<std::string, QByteArray> held = {{from + "//two.txt", two},
                                                    {to + "//two.txt", theirs_two},
                                                    {to + "/sub/", theirs_folder},
                                                    {to + "/one.txt", one},
                                                    {to + "/sub/three.txt", three}};
    for (const auto& [name, bytes] : held) {
        const server_reply reply = server_->get(name);
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_TRUE(reply.body == bytes) << name;
    }
    // The old folder stays shown: it still holds a name the store keeps.
    EXPECT_EQ(on_model<bool>([&](model& m) { return m.tree()->folder_hidden(m.tree()->dir_from_path(from)); }), false);
    EXPECT_EQ(state_of(to + "/sub/three.txt"), FileState::remote);
}

TEST_F(services_files, a_listing_page_cut_mid_body_is_asked_for_again_and_the_sign_in_lists_every_object) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(top_ + "/listing/object number " + std::to_string(i) + " with a name long enough to fill a page");
        put(names.back(), patterned_bytes(10 + i, 20 + i));
    }
    route_through_relay();
    // The sign-in reads the container as JSON: its first page breaks off
    // part-way through the body, as a dropped connection would leave it.
    relay_->cut_reply("format=json", 1200);
    services_->enqueue([](model& m) { m.set_listing_retry_pause(10); });
    sign_in();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(relay_->cut_done()) << "the listing reply was never cut";

    size_t listing_requests = 0;
    for (const auto& head : relay_->request_heads())
        if (head.find("format=json") != std::string::npos && head.find("marker=") == std::string::npos)
            ++listing_requests;
    EXPECT_GE(listing_requests, 2u) << "the cut page was asked for again";
    for (const auto& name : names) {
        const auto state = state_of(name);
        ASSERT_TRUE(state) << name << " is missing from the tree";
        EXPECT_NE(*state, FileState::removed) << name;
    }
}

}  // namespace
}  // namespace qv::test
