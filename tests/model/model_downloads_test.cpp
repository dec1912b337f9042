// Downloads into the content cache, their completion and progress, the
// preview path, thumbnails of cached images and save to disk.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <filesystem>

#include "model_fixture.h"
#include "support/md5.h"
#include "tree_snapshot.h"

namespace qv::test {
namespace {

// The second number is printed first, each as 16 hex digits. This text is both the cache file's
// name and the form in which an Etag reports a content.
const content_hash hash_a{0x1111, 0xaaaa};  // "000000000000aaaa0000000000001111"
const content_hash hash_b{0x2222, 0xbbbb};

// Has the signature of stb's write callback; context is the std::string handed to
// stbi_write_png_to_func.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A plain grey image of 48 by 32 pixels with three bytes each. The last argument is the length of
// a row, 48 * 3 = 144 bytes. It has to be a real image, because thumbnails are decoded from it.
std::string small_png() {
    std::string out;
    std::vector<unsigned char> pixels(48 * 32 * 3, 0x80);
    stbi_write_png_to_func(append, &out, 48, 32, 3, pixels.data(), 48 * 3);
    return out;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct model_downloads_test : model_fixture {
    int docs = -1;

    void SetUp() override {
        ASSERT_EQ(sign_in(), "");
        docs = m->tree()->add_folder(0, "docs");
        pump();
    }

    // Edits the tree directly and puts nothing on the store, so a test has to supply the object or
    // a reply itself. The size and state are set after adding, since adding takes just the name
    // and the hash.
    int add_file(int folder, const std::string& name, uint64_t size, content_hash hash,
                 FileState state = FileState::remote) {
        directory& tree = *m->tree();
        const int file = tree.add_or_update_file(folder, name, hash);
        tree.update_file_size(file, static_cast<int64_t>(size));
        tree.update_file_state(file, state);
        return file;
    }

    // Download calls answer with `reply`, everything else goes to the store.
    void answer_downloads(http_reply reply) {
        // The reply is captured by value because the handler is called long after this function
        // has returned.
        os->set_handler([this, reply](const http_call& call) {
            if (call.kind == http_call::download) return reply;
            return store.answer(call);
        });
    }

    std::vector<http_call> downloads() const {
        std::vector<http_call> out;
        for (const auto& call : os->calls())
            if (call.kind == http_call::download) out.push_back(call);
        return out;
    }

    // Needs at least one call: the count is unsigned, and 0 - 1 would wrap to a huge index.
    size_t last_call_index() const { return os->call_count() - 1; }
    // The raw bytes of the saved tree, with the digest of 32 bytes at the end.
    std::vector<uint8_t> snapshot() const { return read_file(data_file("ann@example.com.bin")); }
    std::string cache(const std::string& name) const { return m->cache().dir() + "/" + name; }
};

TEST_F(model_downloads_test, a_download_ends_by_the_status_of_its_reply) {
    const int a = add_file(docs, "a.txt", 5, hash_a);
    auto listener = listen(docs);
    // Every end reaches the snapshot: a failed download read back as
    // downloading would wait for a download that nothing runs.
    const struct {
        int status;
        FileState state;
    } cases[] = {
        {200, FileState::downloaded},
        {304, FileState::downloaded},
        {404, FileState::remote},
        {500, FileState::remote},
        {0, FileState::remote},  // no reply, or one cut off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The cases share one file, and a file left downloaded by the case before would not be
        // fetched again.
        m->tree()->update_file_state(a, FileState::remote);
        listener->calls.clear();
        // Held, so that the request and the downloading state can be checked before the reply
        // comes in.
        answer_downloads(http_reply::held_reply(c.status, "hello"));
        on_model([&](model& mm) { mm.schedule_batch_download({}, {a}); });

        const http_call call = os->call(last_call_index());
        // In the URL the @ of the account becomes %40 while the slashes of the path stay.
        EXPECT_EQ(call.url, std::string(storage_url) + "/ann%40example.com/docs/a.txt");
        // The cache name is the hash plus the file's extension in capitals; folder and base name
        // play no part, so equal contents with one extension share a file.
        EXPECT_EQ(call.file_path, cache("000000000000aaaa0000000000001111.TXT"));
        EXPECT_EQ(call.size, 5);
        EXPECT_EQ(call.md5, "000000000000aaaa0000000000001111");
        EXPECT_EQ(call.header("X-Auth-Token"), "os-token-ann@example.com");
        EXPECT_EQ(m->tree()->file_file_state(a), FileState::downloading);
        // Taken while the download is open, to be compared with the snapshot written at its end.
        const auto before = snapshot();

        os->release(last_call_index());
        pump();
        EXPECT_EQ(m->tree()->file_file_state(a), c.state);
        EXPECT_EQ(m->tree()->file_hash(a), hash_a) << "a reply without an etag keeps the hash";
        // The listener hears two calls: the state 1, downloading, when the batch starts, and one
        // row update at the end, with state 4 for 200 and 304 and state 0 for the others.
        EXPECT_EQ(listener->calls, (std::vector<std::string>{
                                       "states " + std::to_string(a) + "=1",
                                       "update " + std::to_string(a) + " size 5 0% state " +
                                           std::to_string(static_cast<int>(c.state)) + " thumbnail 0",
                                   }));
        const auto saved = snapshot();
        ASSERT_NE(saved, before);
        const auto loaded = read_snapshot(saved.data(), saved.size() - 32);  // without the safe file's digest
        EXPECT_EQ(loaded->file_file_state(a), c.state);
        // A failed download must leave the registry just as a finished one does.
        EXPECT_EQ(m->net_operation_count(), 0u);
    }
}

TEST_F(model_downloads_test, only_remote_files_with_a_size_and_a_known_hash_are_downloaded) {
    const int empty = add_file(docs, "empty.txt", 0, hash_a);
    // A hash whose first number is 0 counts as unknown: there would be no content name to store
    // the download under.
    const int unknown = add_file(docs, "unknown.txt", 4, {0, 9});
    const int done = add_file(docs, "done.txt", 4, hash_a, FileState::downloaded);
    auto listener = listen(docs);
    // Saves the rows added above first. The snapshot can then be compared byte for byte to show
    // that a batch with nothing to fetch writes nothing.
    on_model([&](model& mm) { mm.save(); });
    const auto before = snapshot();
    on_model([&](model& mm) { mm.schedule_batch_download({docs}, {}); });
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(snapshot(), before);
    for (int file : {empty, unknown}) EXPECT_EQ(m->tree()->file_file_state(file), FileState::remote);
    EXPECT_EQ(m->tree()->file_file_state(done), FileState::downloaded);
}

TEST_F(model_downloads_test, the_files_below_a_selected_folder_download_in_ascending_order) {
    const int sub = m->tree()->add_folder(docs, "sub");
    // Added before a, so b has the lower id and is requested first although it lies a folder
    // deeper: the order is that of the ids, not of the paths.
    const int b = add_file(sub, "b.txt", 2, hash_b);
    const int a = add_file(docs, "a.txt", 1, hash_a);
    // The last argument sets the md5 the store reports. It equals the hash in the tree; the real
    // md5 of "1" would look like another content and lead to a move in the cache.
    store.put("ann@example.com", "docs/a.txt", "1", "000000000000aaaa0000000000001111");
    store.put("ann@example.com", "docs/sub/b.txt", "22", "000000000000bbbb0000000000002222");
    auto listener = listen(docs);
    on_model([&](model& mm) { mm.schedule_batch_download({docs}, {}); });
    const auto calls = downloads();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].url, std::string(storage_url) + "/ann%40example.com/docs/sub/b.txt");
    EXPECT_EQ(calls[1].url, std::string(storage_url) + "/ann%40example.com/docs/a.txt");
    EXPECT_EQ(text_of(read_file(cache("000000000000bbbb0000000000002222.TXT"))), "22");
    EXPECT_EQ(m->tree()->file_file_state(a), FileState::downloaded);
    EXPECT_EQ(m->tree()->file_file_state(b), FileState::downloaded);
    // The listener of docs hears about a alone, since b is a row of sub.
    EXPECT_EQ(listener->calls.front(), "states " + std::to_string(a) + "=1");
}

TEST_F(model_downloads_test, progress_reaches_the_listener_as_changed_percentages) {
    const int a = add_file(docs, "a.txt", 200, hash_a);
    auto listener = listen(docs);
    answer_downloads(http_reply::held_reply(200, std::string(200, 'x')));
    on_model([&](model& mm) { mm.schedule_batch_download({}, {a}); });
    const size_t call = last_call_index();
    // Drops the state call from the start of the download, so that the list below begins with the
    // percentages.
    listener->calls.clear();
    // Percentages are cut to whole numbers: 50 of 200 gives 25, 51 gives 25.5 and so 25 again,
    // which is not sent, 67 gives 33 and 200 gives 100.
    for (Progress p : {Progress{50, 200}, Progress{51, 200}, Progress{67, 200}, Progress{200, 200}}) {
        ASSERT_TRUE(os->report_progress(call, p));
        // Pumped after each report, as reports that wait together would be merged into the newest.
        pump();
    }
    EXPECT_EQ(m->tree()->file_percentage(a), 100);
    os->release(call);
    pump();
    const std::string id = std::to_string(a);
    // The closing update shows 0% again: the percentage belongs to the running transfer and is
    // reset when it ends.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"percentage " + id + " 25", "percentage " + id + " 33",
                                                         "percentage " + id + " 100",
                                                         "update " + id + " size 200 0% state 4 thumbnail 0"}));
}

TEST_F(model_downloads_test, a_reply_naming_another_content_moves_the_cache_file_to_that_name) {
    const int a = add_file(docs, "a.txt", 3, hash_a);
    const int b = add_file(docs, "b.txt", 3, hash_a);
    // Both files are listed with hash_a, but the reply names hash_b. The file is fetched under the
    // first name and has to end up under the second.
    answer_downloads(http_reply::ok("new", {{"Etag", "000000000000bbbb0000000000002222"}}));

    auto listener = listen(docs);
    on_model([&](model& mm) { mm.schedule_batch_download({}, {a}); });
    EXPECT_EQ(m->tree()->file_hash(a), hash_b);
    EXPECT_EQ(m->tree()->file_size(a), 3u);
    EXPECT_EQ(m->tree()->file_file_state(a), FileState::downloaded);
    // Had the bytes stayed here, another file listed with hash_a would be shown with the wrong
    // content.
    EXPECT_FALSE(file_exists(cache("000000000000aaaa0000000000001111.TXT")));
    EXPECT_EQ(text_of(read_file(cache("000000000000bbbb0000000000002222.TXT"))), "new");

    // The name of the reported content is taken already, by the same content.
    write_file(cache("000000000000bbbb0000000000002222.TXT"), "new");
    on_model([&](model& mm) { mm.schedule_batch_download({}, {b}); });
    EXPECT_EQ(m->tree()->file_hash(b), hash_b);
    EXPECT_EQ(m->tree()->file_file_state(b), FileState::downloaded);
    EXPECT_EQ(text_of(read_file(cache("000000000000aaaa0000000000001111.TXT"))), "")
        << "no content is left under another content's name";

    // The object grew since it was listed: its new hash comes with its new size.
    const int c = add_file(docs, "c.txt", 3, hash_a);
    answer_downloads(http_reply::ok("longer", {{"Etag", "000000000000bbbb0000000000002222"}}));
    on_model([&](model& mm) { mm.schedule_batch_download({}, {c}); });
    EXPECT_EQ(m->tree()->file_hash(c), hash_b);
    EXPECT_EQ(m->tree()->file_size(c), 6u);
    EXPECT_EQ(listener->calls.back(), "update " + std::to_string(c) + " size 6 0% state 4 thumbnail 0");
}

TEST_F(model_downloads_test, the_cache_move_after_a_download_leaves_a_file_alone_that_changed_meanwhile) {
    const std::string png = small_png();
    const struct {
        const char* what;
        bool target_taken;  // by a folder: the move fails and the content is lost
    } cases[] = {{"moved", false}, {"move failed", true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name per round, photo0.png and photo1.png, gives each case its own row, untouched
        // by the state the round before set.
        const std::string name = "photo" + std::to_string(index++) + ".png";
        const int photo = add_file(docs, name, png.size(), hash_a);
        std::filesystem::remove_all(cache("000000000000bbbb0000000000002222.PNG"));
        // The folder gets a child because a rename cannot replace a directory that is not empty,
        // so the move is bound to fail.
        if (c.target_taken) std::filesystem::create_directories(cache("000000000000bbbb0000000000002222.PNG/x"));
        http_reply reply = http_reply::held_reply(200, png);
        // An Etag other than the listed hash_a is what makes the move necessary.
        reply.headers.push_back({"Etag", "000000000000bbbb0000000000002222"});
        answer_downloads(reply);
        on_model([&](model& mm) { mm.schedule_batch_download({}, {photo}); });
        ASSERT_TRUE(os->release(last_call_index()));
        // The queues are pumped one by one to stop in the gap between the reply and the move; a
        // plain pump would run the move as well.
        os->gui.pump();
        model_queue.pump();  // the move into the reported name waits on the IO queue
        ASSERT_EQ(m->tree()->file_file_state(photo), FileState::downloading)
            << "downloaded only once its content is under its name";
        // A delete started before the move landed.
        m->tree()->update_file_state(photo, FileState::deleting);
        pump();
        // Both ends of the move have to look at the state again: a success must not turn the file
        // into downloaded, nor a failure into remote, while a delete is running.
        EXPECT_EQ(m->tree()->file_file_state(photo), FileState::deleting);
        EXPECT_TRUE(m->tree()->thumbnail(photo).empty()) << "no thumbnail for a file on its way out";
    }
}

TEST_F(model_downloads_test, a_downloaded_image_gets_its_thumbnail_and_a_text_file_none) {
    const std::string png = small_png();
    const int photo = add_file(docs, "photo.png", png.size(), hash_a);
    const int notes = add_file(docs, "notes.txt", 4, hash_b);
    auto listener = listen(docs);
    os->set_handler([&](const http_call& call) {
        if (call.kind != http_call::download) return store.answer(call);
        // The replies carry the sizes the files were listed with, the length of the image and the
        // 4 bytes of "text".
        return http_reply::ok(call.url.find("photo") != std::string::npos ? png : "text");
    });
    on_model([&](model& mm) { mm.schedule_batch_download({docs}, {}); });

    const auto& thumbnail = m->tree()->thumbnail(photo);
    ASSERT_GT(thumbnail.size(), 8u);
    // A PNG file starts with a signature of 8 bytes, of which bytes 1 to 3 spell "PNG".
    EXPECT_EQ(text_of({thumbnail.begin() + 1, thumbnail.begin() + 4}), "PNG");
    EXPECT_TRUE(m->tree()->thumbnail(notes).empty());
    // The thumbnail comes with the photo's last update, which reports its size in bytes.
    EXPECT_EQ(listener->calls.back(), "update " + std::to_string(photo) + " size " + std::to_string(png.size()) +
                                          " 0% state 4 thumbnail " + std::to_string(thumbnail.size()));

    // A thumbnail lost from the tree is made again from the cached copy.
    m->tree()->set_thumbnail(photo, {});
    on_model([&](model& mm) { mm.retry_thumbnail(photo); });
    EXPECT_EQ(m->tree()->thumbnail(photo).size(), thumbnail.size());
}

TEST_F(model_downloads_test, file_path_reports_type_and_cache_path_on_the_gui_thread) {
    const int photo = add_file(docs, "Photo.jpeg", 3, hash_a);
    std::vector<std::pair<FileType, std::string>> answers;
    // The answer is queued even though the caller could have it at once, so it arrives through the
    // GUI queue. The file is not downloaded, and the path is still the one its content would have.
    m->file_path(photo, [&](FileType type, std::string path) { answers.emplace_back(type, path); });
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(os->gui.pump(), 1u);
    // The extension is put in capitals but not shortened: .jpeg becomes .JPEG.
    EXPECT_EQ(answers, (std::vector<std::pair<FileType, std::string>>{
                           {image, cache("000000000000aaaa0000000000001111.JPEG")}}));
    EXPECT_EQ(m->type_from_path("clip.mov"), video);
}

TEST_F(model_downloads_test, save_all_copies_downloaded_files_under_their_paths_and_skips_only_dot_names) {
    temp_dir out;
    directory& tree = *m->tree();
    const int sub = tree.add_folder(docs, "sub");
    // A folder named ".." would lead the save out of the chosen directory, so the file below it
    // must be left out.
    const int dots = tree.add_folder(0, "..");
    // The true md5 of the bytes written below, because a save compares a cache file's content with
    // its name before copying.
    const content_hash abc = md5_hash_of("abc");
    add_file(docs, "b.txt", 3, abc, FileState::downloaded);
    add_file(sub, "same.txt", 3, abc, FileState::downloaded);
    add_file(docs, "remote.txt", 3, hash_b);
    add_file(docs, "nothing.txt", 0, hash_b, FileState::downloaded);
    add_file(dots, "escape.txt", 3, abc, FileState::downloaded);
    add_file(docs, "back\\slash.txt", 3, abc, FileState::downloaded);
    add_file(docs, "line\nfeed.txt", 3, abc, FileState::downloaded);
    add_file(0, "..", 3, abc, FileState::downloaded);
    // One cache file serves all the rows with this hash, as their names end in .txt alike; that is
    // why the four sources below are the same path.
    const std::string source = m->hash_path(abc, "b.txt");
    write_file(source, "abc");

    on_model([&](model& mm) { mm.save_all(out.path(), {0}, {}); });
    ASSERT_EQ(os->copy_hierarchy_calls.size(), 1u);
    const auto& copy = os->copy_hierarchy_calls[0];
    EXPECT_EQ(copy.dest_root, out.path());
    // A backslash and a control byte are bytes of a Linux file name like any other.
    EXPECT_EQ(copy.relative_names, (std::vector<std::string>{"docs/b.txt", "docs/back\\slash.txt",
                                                             "docs/line\nfeed.txt", "docs/sub/same.txt"}));
    EXPECT_EQ(copy.sources, (std::vector<std::string>{source, source, source, source}));
    EXPECT_EQ(text_of(read_file(out.file("docs/sub/same.txt"))), "abc");
    EXPECT_EQ(text_of(read_file(out.file("docs/line\nfeed.txt"))), "abc");
    EXPECT_FALSE(file_exists(out.path() + "/../escape.txt"));
    const auto skipped = std::count_if(os->logged.begin(), os->logged.end(), [](const std::string& line) {
        return line.rfind("Save skipped a file whose name cannot be written safely: ", 0) == 0;
    });
    // The two are ../escape.txt and the file named ".." in the root. The remote and the empty file
    // are left out without this message.
    EXPECT_EQ(skipped, 2);
    EXPECT_NE(std::find(os->logged.begin(), os->logged.end(),
                        "Save skipped a file whose name cannot be written safely: ../escape.txt"),
              os->logged.end());

    os->copy_hierarchy_calls.clear();
    // With nothing to save, the copy is not started at all, rather than started with an empty
    // list.
    on_model([&](model& mm) { mm.save_all(out.path(), {}, {tree.file_from_name(docs, "remote.txt")}); });
    EXPECT_TRUE(os->copy_hierarchy_calls.empty()) << "nothing downloaded, nothing copied";
}

TEST_F(model_downloads_test, a_downloaded_file_whose_cache_file_is_gone_becomes_remote_when_used) {
    directory& tree = *m->tree();
    const int a = add_file(docs, "a.txt", 3, hash_a, FileState::downloaded);  // its cache file is gone
    const int b = add_file(docs, "b.txt", 3, md5_hash_of("bbb"), FileState::downloaded);
    // b gets a cache file with matching bytes, so the two rows differ just in whether their
    // content is there.
    write_file(m->hash_path(md5_hash_of("bbb"), "b.txt"), "bbb");
    auto listener = listen(docs);

    std::vector<std::string> paths;
    on_model([&](model& mm) {
        for (int f : {a, b}) mm.file_path(f, [&](FileType, std::string path) { paths.push_back(path); });
    });
    EXPECT_EQ(paths.size(), 2u) << "the preview is answered all the same";
    // Asking for the path is what uncovers the missing file. The row goes back to remote and can
    // be downloaded again, and b, whose file is there, causes no update.
    EXPECT_EQ(tree.file_file_state(a), FileState::remote);
    EXPECT_EQ(tree.file_file_state(b), FileState::downloaded);
    EXPECT_EQ(listener->calls, std::vector<std::string>{"update " + std::to_string(a) + " size 3 0% state 0 thumbnail 0"});

    // Set back by hand, so that the save has to find the missing file itself instead of seeing a
    // remote row.
    tree.update_file_state(a, FileState::downloaded);
    temp_dir out;
    on_model([&](model& mm) { mm.save_all(out.path(), {}, {a, b}); });
    // The missing content costs just its own file: a is skipped and logged, and b is still copied.
    ASSERT_EQ(os->copy_hierarchy_calls.size(), 1u);
    EXPECT_EQ(os->copy_hierarchy_calls[0].relative_names, std::vector<std::string>{"docs/b.txt"});
    EXPECT_NE(std::find(os->logged.begin(), os->logged.end(),
                        "Save skipped a file whose cached content is missing: docs/a.txt"),
              os->logged.end());
    EXPECT_EQ(tree.file_file_state(a), FileState::remote);
    EXPECT_EQ(text_of(read_file(out.file("docs/b.txt"))), "bbb");
}

}  // namespace
}  // namespace qv::test
