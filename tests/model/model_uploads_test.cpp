// Uploads of single files, lists and local folder trees with their
// completions, and folder creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "model_fixture.h"
#include "support/md5.h"

namespace qv::test {
namespace {

// Built from the iterator range, so the result has the length of the vector and zero bytes inside
// the content survive.
std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Starts each test signed in, with a folder `docs` that was put straight into the tree, so no
// creation request for it shows up among the recorded PUT calls. The helpers choose what the store
// answers and read back the two places where results land: the calls recorded by `os` and the
// files in the cache folder.
struct model_uploads_test : model_fixture {
    temp_dir local;
    int docs = -1;

    // A failed sign-in ends SetUp at the ASSERT, and gtest then skips the test body, so no test
    // runs with `docs` still at -1.
    void SetUp() override {
        ASSERT_EQ(sign_in(), "");
        docs = m->tree()->add_folder(0, "docs");
        pump();
    }

    // A second call with the same name writes the same path again, which is how a test gives a
    // known file new content.
    std::string local_file(const std::string& name, const std::string& content) {
        write_file(local.file(name), content);
        return local.file(name);
    }

    // Uploads answer with `reply`, everything else goes to the store.
    void answer_uploads(http_reply reply) {
        // The handler outlives this call, so the reply is captured by value. Uploads answered here
        // never reach `store`, whose containers therefore stay without the file. A later call
        // replaces the handler, which lets the loops below change the reply from case to case.
        os->set_handler([this, reply](const http_call& call) {
            if (call.kind == http_call::upload) return reply;
            return store.answer(call);
        });
    }

    // Filters on kind and verb together: with the default PUT, `request` yields the folder
    // creations without the reads that a sign-in or listing makes. The calls are returned as
    // copies, so a test may keep them while more traffic is recorded.
    std::vector<http_call> calls_of(http_call::kind_t kind, HttpVerb verb = PUT) const {
        std::vector<http_call> out;
        for (const auto& call : os->calls())
            if (call.kind == kind && call.verb == verb) out.push_back(call);
        return out;
    }

    // Only the user's @ is written escaped; `path` is appended as it stands, so it must be given
    // in the form expected in the URL. A folder's path ends in a slash.
    std::string object_url(const std::string& path) const {
        return std::string(storage_url) + "/ann%40example.com/" + path;
    }
    // Cache files are named by the content's md5 and the upper-case extension, as in md5 + ".TXT"
    // for notes.txt. Two .txt files of one content therefore share one cache file.
    std::string cache(const std::string& name) const { return m->cache().dir() + "/" + name; }
    // Adds 1 for a regular file and 0 for other entries. The iterator throws if the cache folder
    // does not exist, so a test that removes the folder has to make it again first.
    size_t cached_files() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m->cache().dir())) count += entry.is_regular_file();
        return count;
    }
};

// Follows one upload to its end: the row is inserted with size 0 before the answer, gets its size
// of 5 while still in state 0, and reaches state 4, downloaded, only after the copy into the
// cache. The file's hash comes from the store's answer and also names the cache file.
TEST_F(model_uploads_test, a_new_file_shows_at_once_and_counts_as_downloaded_once_copied_into_the_cache) {
    auto listener = listen(docs);
    const std::string path = local_file("notes.txt", "hello");
    on_model([&](model& mm) { mm.direct_upload(docs, "notes.txt", path, {}); });

    const auto uploads = calls_of(http_call::upload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].url, object_url("docs/notes.txt"));
    // The upload is handed the local path, not a copy of the bytes, which is why later tests can
    // change the file while an upload is under way.
    EXPECT_EQ(uploads[0].file_path, path);
    EXPECT_EQ(uploads[0].header("Content-Type"), "text/plain");
    const std::string md5 = store.containers["ann@example.com"]["docs/notes.txt"].md5;
    const int file = m->tree()->file_from_name(docs, "notes.txt");
    const std::string id = std::to_string(file);
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"insert file " + id + " notes.txt size 0 before -1",
                                                         "update " + id + " size 5 0% state 0 thumbnail 0",
                                                         "update " + id + " size 5 0% state 4 thumbnail 0"}));
    EXPECT_EQ(md5_hex(m->tree()->file_hash(file)), md5);
    EXPECT_EQ(text_of(read_file(cache(md5 + ".TXT"))), "hello");
    EXPECT_EQ(m->net_operation_count(), 0u);
}

// Among these replies only 201 with an etag leads to a cache file. 299 marks the file downloaded
// with nothing cached, and 298 leaves it remote although its hash is set.
TEST_F(model_uploads_test, a_completion_sets_the_state_by_the_status) {
    const std::string path = local_file("a.txt", "abc");
    const std::string md5 = md5_hex_of("abc");
    const struct {
        int status;
        bool etag;
        FileState state;
        bool cached;
    } cases[] = {
        {201, true, FileState::downloaded, true},
        {201, false, FileState::remote, false},  // no usable etag: stays remote only
        {299, true, FileState::downloaded, false},
        {298, true, FileState::remote, false},
        // A refused or cut upload of a new file stays as failed, and is logged.
        {401, false, FileState::failed, false},
        {404, false, FileState::failed, false},
        {500, false, FileState::failed, false},
        {0, false, FileState::failed, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.etag ? " with etag" : ""));
        // All cases upload "abc" as .txt and so map to one cache file; left in place, the file of
        // the first case would be counted in the later ones. The folder is made again because
        // `cached_files` iterates over it.
        std::filesystem::remove_all(m->cache().dir());
        std::filesystem::create_directories(m->cache().dir());
        http_reply reply = http_reply::with_status(c.status);
        if (c.etag) reply.headers.push_back({"Etag", md5});
        answer_uploads(reply);
        // A fresh name per case keeps every upload that of a new file. Uploading a known name
        // again follows other rules when it fails, as the next test shows.
        const std::string name = "new" + std::to_string(index++) + ".txt";
        on_model([&](model& mm) { mm.direct_upload(docs, name, path, {}); });
        const int file = m->tree()->file_from_name(docs, name);
        EXPECT_EQ(m->tree()->file_file_state(file), c.state);
        EXPECT_EQ(m->tree()->file_percentage(file), 0);
        // The hash follows the etag and not the state: the 298 case ends remote and still carries
        // the md5.
        EXPECT_EQ(md5_hex(m->tree()->file_hash(file)), c.etag ? md5 : std::string(32, '0'));
        EXPECT_EQ(cached_files(), c.cached ? 1u : 0u);
        if (c.cached) {
            EXPECT_EQ(text_of(read_file(cache(md5 + ".TXT"))), "abc");
        }
        const std::string failure = "Upload of \"docs/" + name + "\" failed (status " + std::to_string(c.status) + ")";
        // The message contains the case's own file name, so lines logged by earlier cases do not
        // add to the count.
        EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), failure), c.state == FileState::failed ? 1 : 0);
    }
}

// Unlike a new file, which ends as failed, a file already held falls back to what it was. The
// local file has 7 bytes and the upload brings the thumbnail {9}, yet size 40, hash {7, 8} and the
// three-byte thumbnail must all be there after the 503.
TEST_F(model_uploads_test, a_failed_re_upload_gives_a_held_file_back_its_state_and_content) {
    directory& tree = *m->tree();
    const int held = tree.add_or_update_file(docs, "kept.txt", {7, 8});
    tree.update_file_size(held, 40);
    tree.update_file_state(held, FileState::downloaded);
    tree.set_thumbnail(held, {1, 2, 3});
    auto listener = listen(docs);
    answer_uploads(http_reply::with_status(503));
    const std::string path = local_file("kept.txt", "changed");
    on_model([&](model& mm) { mm.direct_upload(docs, "kept.txt", path, {9}); });

    EXPECT_EQ(tree.file_file_state(held), FileState::downloaded);
    EXPECT_EQ(tree.file_size(held), 40u);
    EXPECT_EQ(tree.file_hash(held), content_hash(7, 8));
    EXPECT_EQ(tree.thumbnail(held), (std::vector<uint8_t>{1, 2, 3}));
    // The listed row showed the upload as a state change, not as a second row.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"states " + std::to_string(held) + "=2",
                                                         "update " + std::to_string(held) + " size 40 0% state 4 thumbnail 3"}));
}

TEST_F(model_uploads_test, a_name_in_transfer_or_deleting_is_left_alone_and_a_removed_one_reused) {
    directory& tree = *m->tree();
    std::vector<int> busy;
    for (FileState state : {FileState::downloading, FileState::uploading, FileState::deleting}) {
        // The name is built before push_back grows the vector, so the files are busy0, busy1 and
        // busy2, the names the upload loop below asks for.
        busy.push_back(tree.add_or_update_file(docs, "busy" + std::to_string(busy.size()), {0, 0}));
        tree.update_file_state(busy.back(), state);
    }
    const int gone = tree.add_or_update_file(docs, "gone.txt", {0, 0});
    tree.update_file_state(gone, FileState::removed);
    // Attached only after the tree is prepared, so that the calls recorded are those of the
    // uploads alone.
    auto listener = listen(docs);
    // Without an answer the accepted upload stays in progress, and the uploading state can be
    // checked at the end.
    answer_uploads(http_reply::never_reply());
    const std::string path = local_file("x", "x");
    on_model([&](model& mm) {
        for (int i = 0; i < 3; ++i) mm.direct_upload(docs, "busy" + std::to_string(i), path, {});
    });
    EXPECT_TRUE(calls_of(http_call::upload).empty());
    EXPECT_TRUE(listener->calls.empty());

    // The removed entry keeps its id and is taken into use again. Listeners get an insert rather
    // than a state change, since a removed file has no row to update.
    on_model([&](model& mm) { mm.direct_upload(docs, "gone.txt", path, {}); });
    EXPECT_EQ(tree.file_from_name(docs, "gone.txt"), gone);
    EXPECT_EQ(tree.file_file_state(gone), FileState::uploading);
    EXPECT_EQ(listener->calls, std::vector<std::string>{"insert file " + std::to_string(gone) + " gone.txt size 0 before -1"});
    EXPECT_EQ(calls_of(http_call::upload).size(), 1u);
}

// Sign-out has two pieces of IO work to wait for, the snapshot write and the cache copy. The test
// lets the snapshot finish first, so that waiting for it alone would not be enough.
TEST_F(model_uploads_test, sign_out_clears_the_cache_only_after_an_uploads_copy_into_it_has_landed) {
    const std::string md5 = "0123456789abcdef0011223344556677";
    // The reply is held back until `release`, which leaves the test to decide when the completion
    // runs relative to the sign-out.
    http_reply reply = http_reply::held_reply(201);
    reply.headers.push_back({"Etag", md5});
    answer_uploads(reply);
    const std::string path = local_file("notes.txt", "hello");
    on_model([&](model& mm) { mm.direct_upload(docs, "notes.txt", path, {}); });
    // Calls are indexed from 0 and the upload was the last one made, so its index is the count
    // minus one.
    ASSERT_TRUE(os->release(os->call_count() - 1));
    os->gui.pump();
    model_queue.pump();  // the completion queues the cache copy, then the snapshot write

    bool signed_out = false;
    model_queue.post([&] { m->sign_out([&] { signed_out = true; }); });
    model_queue.pump();
    // The IO queue runs newest first: the snapshot write lands while the copy still waits.
    ASSERT_TRUE(os->io.run_one());
    // Gives the sign-out its chance to go on after the snapshot write. If it waited for nothing
    // else, it would clear the cache here, with the copy still to come.
    model_queue.pump();
    pump();
    EXPECT_TRUE(signed_out);
    EXPECT_FALSE(file_exists(cache(md5 + ".TXT"))) << "no content is left behind by a sign-out";
}

TEST_F(model_uploads_test, a_failed_copy_into_the_cache_makes_the_files_sharing_that_cache_file_remote) {
    const std::string md5 = "0123456789abcdef0011223344556677";
    // The low half comes first: 0x0011223344556677 holds the last 16 hex digits of the md5 text
    // and 0x0123456789abcdef the first 16. Swapped halves would name another cache file, and the
    // two files would no longer be twins.
    const content_hash hash{0x0011223344556677, 0x0123456789abcdef};
    // Downloaded earlier with the same content; its cache file is gone.
    const int earlier = m->tree()->add_or_update_file(docs, "earlier.txt", hash);
    m->tree()->update_file_size(earlier, 3);
    m->tree()->update_file_state(earlier, FileState::downloaded);
    http_reply reply = http_reply::with_status(201);
    reply.headers.push_back({"Etag", md5});
    answer_uploads(reply);
    const std::string path = local_file("later.txt", "abc");
    model_queue.post([&] { m->direct_upload(docs, "later.txt", path, {}); });
    // Pumps the GUI and model queues but not IO, so the loop stops with the completion handled and
    // the copy queued but not run. That is the moment to take the source file away.
    while (os->io.size() == 0) {
        os->gui.pump();
        model_queue.pump();
    }
    std::filesystem::remove(path);  // the copy into the cache fails
    pump();
    EXPECT_EQ(m->tree()->file_file_state(m->tree()->file_from_name(docs, "later.txt")), FileState::remote);
    // The failed copy shows that the shared cache file is not there, and that holds for every file
    // that relies on it. Left as downloaded, this one would claim content the cache does not have.
    EXPECT_EQ(m->tree()->file_file_state(earlier), FileState::remote);
}

// Names, paths and thumbnails are matched by position, and the thumbnail list may be shorter: with
// one entry for three files, b.png and c.png simply get none.
TEST_F(model_uploads_test, a_list_upload_gives_only_the_listed_thumbnails) {
    answer_uploads(http_reply::never_reply());
    const std::vector<std::string> names{"a.png", "b.png", "c.png"};
    const std::vector<std::string> paths{local_file("a.png", "a"), local_file("b.png", "b"), local_file("c.png", "c")};
    on_model([&](model& mm) { mm.files_upload(docs, names, paths, {{4, 5}}); });
    const directory& tree = *m->tree();
    EXPECT_EQ(tree.thumbnail(tree.file_from_name(docs, "a.png")), (std::vector<uint8_t>{4, 5}));
    EXPECT_TRUE(tree.thumbnail(tree.file_from_name(docs, "b.png")).empty());
    EXPECT_TRUE(tree.thumbnail(tree.file_from_name(docs, "c.png")).empty());
    const auto uploads = calls_of(http_call::upload);
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2].url, object_url("docs/c.png"));
    EXPECT_EQ(uploads[2].header("Content-Type"), "image/png");

    // Names beyond the local paths have nothing to send.
    on_model([&](model& mm) { mm.files_upload(docs, {"d", "e"}, {paths[0]}, {}); });
    // Two names came with one path: "d" is sent from paths[0], while "e" does not even get an
    // entry in the tree. That makes 3 + 1 = 4 uploads.
    EXPECT_EQ(tree.file_from_name(docs, "e"), -1);
    EXPECT_EQ(calls_of(http_call::upload).size(), 4u);
}

TEST_F(model_uploads_test, a_folder_tree_upload_creates_the_listed_folders_and_uploads_every_file_below) {
    const std::string base = local.path() + "/pick";
    write_file(base + "/photos/a.jpg", "a");
    write_file(base + "/photos/2019/b.txt", "bb");
    write_file(base + "/music/live/c.txt", "ccc");
    auto listener = listen(docs);
    on_model([&](model& mm) {
        mm.upload_all(docs, base, {"photos", "music"}, {"photos", "photos/2019", "music/live"});
    });

    std::vector<std::string> created;
    for (const auto& call : calls_of(http_call::request)) created.push_back(call.url);
    // Creation requests go out for the two photos folders, parent before child. music/live is
    // listed too, but its parent music is not, and no request is made for it; it is in the tree
    // all the same once its file has been uploaded.
    EXPECT_EQ(created, (std::vector<std::string>{object_url("docs/photos/"), object_url("docs/photos/2019/")}));
    std::vector<std::string> uploaded;
    for (const auto& call : calls_of(http_call::upload)) uploaded.push_back(call.url);
    // Sorted because the order in which the files below the folders are sent is not part of what
    // is checked.
    std::sort(uploaded.begin(), uploaded.end());
    EXPECT_EQ(uploaded, (std::vector<std::string>{object_url("docs/music/live/c.txt"),
                                                  object_url("docs/photos/2019/b.txt"),
                                                  object_url("docs/photos/a.jpg")}));
    const directory& tree = *m->tree();
    const int live = tree.dir_from_path("docs/music/live");
    // An ASSERT, because the next lookup uses `live` as a folder id and would mean nothing with a
    // negative one.
    ASSERT_GE(live, 0);
    EXPECT_EQ(tree.file_file_state(tree.file_from_name(live, "c.txt")), FileState::downloaded);
    EXPECT_EQ(store.containers["ann@example.com"]["docs/photos/2019/b.txt"].bytes, "bb");
    EXPECT_EQ(std::count(listener->calls.begin(), listener->calls.end(),
                         "insert folder " + std::to_string(tree.dir_from_path("docs/photos")) + " photos before -1"),
              3)
        << "made for the folder list, then met again on the way to each of its two files";
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_uploads_test, folder_creation_checks_the_name_and_answers_at_once) {
    std::string cjk_95;
    // Three bytes per character make 285 bytes, so the name would fail under a limit of 255 bytes.
    // The case shows that a long name in a multi-byte script is accepted.
    for (int i = 0; i < 95; ++i) cjk_95 += "\xe5\x86\x99";
    // A name needs at least one letter or digit of some script; punctuation, blanks and symbols
    // alone are refused, while "-9-" passes for its digit. One malformed byte spoils the whole
    // name, even after two good letters. "a" stands in the table twice to cover a folder that
    // exists already.
    const struct {
        std::string name;
        folder_create_result result;
    } cases[] = {
        {"", folder_create_result::invalid_name},
        {"...!?", folder_create_result::invalid_name},
        {" \t ", folder_create_result::invalid_name},
        {"\xe2\x80\x94\xe2\x98\x85", folder_create_result::invalid_name},  // em dash, star
        {"\xd0\xa4\xd0\xbe\xff", folder_create_result::invalid_name},      // not UTF-8
        {"a", folder_create_result::ok},
        {"-9-", folder_create_result::ok},
        {"\xc3\xa9\xc3\xa9", folder_create_result::ok},                      // éé
        {"\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe", folder_create_result::ok},    // Фото
        {"\xe5\x86\x99\xe7\x9c\x9f", folder_create_result::ok},              // 写真
        {cjk_95, folder_create_result::ok},
        {"a", folder_create_result::ok},
    };
    auto listener = listen(docs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t calls_before = calls_of(http_call::request).size();
        std::vector<folder_create_result> answers;
        on_model([&](model& mm) {
            mm.create_folder(docs, c.name, [&](folder_create_result r) { answers.push_back(r); });
        });
        EXPECT_EQ(answers, std::vector<folder_create_result>{c.result});
        // The comparison adds 1 for an accepted name and 0 otherwise: a refused name sends nothing
        // to the store, and an accepted one sends exactly one request.
        EXPECT_EQ(calls_of(http_call::request).size(), calls_before + (c.result == folder_create_result::ok));
    }
    const directory& tree = *m->tree();
    const int a = tree.dir_from_name(docs, "a");
    // Seven names are accepted, but "a" is there twice, which leaves six folders.
    EXPECT_EQ(tree.list_directory_columns(docs).ids.size(), 6u) << "the second a reuses the first";
    EXPECT_EQ(calls_of(http_call::request).back().url, object_url("docs/a/")) << "sent again";
    EXPECT_TRUE(store.containers["ann@example.com"].count("docs/-9-/"));
    EXPECT_TRUE(store.containers["ann@example.com"].count("docs/\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe/"));
    EXPECT_TRUE(store.containers["ann@example.com"].count("docs/" + cjk_95 + "/"));
    // The second creation announces the same id again, so a listener must cope with an insert for
    // a row it already has.
    EXPECT_EQ(std::count(listener->calls.begin(), listener->calls.end(),
                         "insert folder " + std::to_string(a) + " a before -1"),
              2);
    EXPECT_TRUE(store.containers["ann@example.com"].count("docs/a/"));

    std::vector<folder_create_result> root;
    on_model([&](model& mm) { mm.create_folder(0, "", [&](folder_create_result r) { root.push_back(r); }); });
    EXPECT_EQ(root, std::vector<folder_create_result>{folder_create_result::invalid_name});
    // The variant without the check takes an empty name and a null callback, and returns 0, here
    // also the id of the parent passed in.
    EXPECT_EQ(m->create_folder_no_check(0, "", nullptr), 0);
}

// The folder is shown before the store has agreed, so a refusal has to undo that, but only while
// nothing has been put into it: hiding a filled folder would hide its files as well.
TEST_F(model_uploads_test, a_refused_creation_is_taken_back_while_the_folder_is_empty) {
    auto listener = listen(docs);
    store.failures["object"] = 403;
    std::vector<folder_create_result> answers;
    on_model([&](model& mm) {
        mm.create_folder(docs, "empty", [&](folder_create_result r) { answers.push_back(r); });
        mm.create_folder(docs, "filled", [&](folder_create_result r) { answers.push_back(r); });
        // Something lands in the second folder before the store answers.
        mm.tree()->add_or_update_file(mm.tree()->dir_from_name(docs, "filled"), "f.txt", {1, 1});
    });
    const directory& tree = *m->tree();
    const int empty = tree.dir_from_name(docs, "empty");
    const int filled = tree.dir_from_name(docs, "filled");
    // Both callbacks get ok although the store refuses both requests. The result tells that the
    // name was accepted, not that the folder exists on the store.
    EXPECT_EQ(answers, (std::vector<folder_create_result>{folder_create_result::ok, folder_create_result::ok}));
    // The folder is hidden, not erased: its name still leads to its id.
    EXPECT_TRUE(tree.folder_hidden(empty));
    EXPECT_FALSE(tree.folder_hidden(filled));
    // Sorted, as the order of the calls for the two folders is left open.
    std::sort(listener->calls.begin(), listener->calls.end());
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"delete folder " + std::to_string(empty),
                                                         "insert folder " + std::to_string(empty) + " empty before -1",
                                                         "insert folder " + std::to_string(filled) + " filled before -1"}));
    // The refusal is logged for both folders, including the one that stays visible.
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), "Folder creation refused with status 403"), 2);

    // A refused creation of a folder that was shown already takes nothing away.
    const int kept = m->tree()->add_folder(docs, "kept");
    on_model([&](model& mm) { mm.create_folder(docs, "kept", [](folder_create_result) {}); });
    EXPECT_FALSE(tree.folder_hidden(kept));
}

// The copy marks its file downloaded when it lands, so it must first find the file as the
// completion left it. Either a new state or a new hash has to be enough to stop it.
TEST_F(model_uploads_test, a_copy_into_the_cache_leaves_a_file_alone_that_changed_meanwhile) {
    const std::string md5 = md5_hex_of("abc");
    // Each case leaves one sign of the change. In the first the hash is still that of "abc" and
    // only the state differs; in the second the state is remote, and only the hash tells that the
    // copy belongs to older content.
    const struct {
        const char* what;
        FileState state;
        content_hash hash;
    } cases[] = {
        {"another upload started", FileState::uploading, md5_hash_of("abc")},
        {"a listing brought another content", FileState::remote, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http_reply reply = http_reply::with_status(201);
        reply.headers.push_back({"Etag", md5});
        answer_uploads(reply);
        const std::string name = std::string(c.what) + ".txt";
        const std::string path = local_file(name, "abc");
        model_queue.post([&] { m->direct_upload(docs, name, path, {}); });
        // Until the completion has queued the copy, then the change comes first.
        while (os->io.size() == 0) {
            os->gui.pump();
            model_queue.pump();
        }
        const int file = m->tree()->file_from_name(docs, name);
        // Makes sure that the completion has already set the hash. Otherwise it would run after
        // the changes below and overwrite them.
        ASSERT_EQ(md5_hex(m->tree()->file_hash(file)), md5);
        m->tree()->update_file_state(file, c.state);
        m->tree()->update_file_hash(file, c.hash);
        pump();
        EXPECT_EQ(m->tree()->file_file_state(file), c.state);
    }
}

// The upload and the copy into the cache read the local file at different times, so the copy may
// find other bytes than the store got. Such bytes must not stay under the md5 of "abc"; the file
// is then left remote, unless a twin's cache file already holds the content.
TEST_F(model_uploads_test, a_file_changed_after_the_store_read_it_leaves_no_other_bytes_in_the_cache) {
    const auto rewrite = [](const std::string& path) { write_file(path, "xyz"); };
    const struct {
        const char* what;
        // The change comes once the completion has queued the copy into the
        // cache, else while the store's answer is on its way.
        bool after_answer;
        std::function<void(const std::string& path)> change;
        // The kit's store answers the local file's size when it answers: a
        // twin's cache file of another size is not taken for the content.
        bool same_size;
    } cases[] = {
        {"unchanged", false, nullptr, true},
        {"appended", false, [](const std::string& path) { std::ofstream(path, std::ios::app) << "def"; }, false},
        {"rewritten", false, rewrite, true},
        {"renamed over",
         false,
         [](const std::string& path) {
             // Puts a different file of 12 bytes in place of the 3-byte one in a single step,
             // instead of writing into the file that was uploaded.
             write_file(path + ".new", "another file");
             std::filesystem::rename(path + ".new", path);
         },
         false},
        {"rewritten after the answer", true, rewrite, true},
    };
    const std::string md5 = md5_hex_of("abc");
    const std::string cached = cache(md5 + ".TXT");
    // Runs on through both rounds, so names are not reused: the second round starts with twin5.txt
    // beside file5.txt.
    int index = 0;
    for (const bool twin_downloaded : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (twin_downloaded ? ", beside a downloaded twin" : ""));
            // Downloaded earlier with the same content, it shares the cache
            // file: that file is whole already, and nothing is copied.
            int twin = -1;
            // All ten runs share this one cache file, so it must not carry over from the run
            // before. Removing a file that is not there is no error.
            std::filesystem::remove(cached);
            if (twin_downloaded) {
                twin = m->tree()->add_or_update_file(docs, "twin" + std::to_string(index) + ".txt", md5_hash_of("abc"));
                m->tree()->update_file_size(twin, 3);
                m->tree()->update_file_state(twin, FileState::downloaded);
                write_file(cached, "abc");
            }
            const std::string name = "file" + std::to_string(index++) + ".txt";
            const std::string path = local_file(name, "abc");
            const size_t calls_before = os->call_count();

            model_queue.post([&] { m->direct_upload(docs, name, path, {}); });
            model_queue.pump();  // the store takes the file's bytes at once
            if (c.change && !c.after_answer) c.change(path);
            // IO is left alone here on purpose: if the copy ran inside this loop, a change meant
            // to come after the answer would come too late to matter.
            while (os->io.size() == 0) {
                os->gui.pump();
                model_queue.pump();
            }
            if (c.change && c.after_answer) c.change(path);
            pump();

            EXPECT_EQ(store.containers["ann@example.com"]["docs/" + name].bytes, "abc");
            // Content that fails the check is not fetched again from the store; the file just
            // stays remote.
            EXPECT_EQ(os->call_count(), calls_before + 1) << "the upload alone";
            const int file = m->tree()->file_from_name(docs, name);
            EXPECT_EQ(md5_hex(m->tree()->file_hash(file)), md5);
            // Beside a twin the size decides. "rewritten" is still 3 bytes, matches the twin's
            // cache file and counts as downloaded; "appended" is answered with 6 bytes against 3
            // and stays remote. Without a twin only the unchanged file is kept.
            const bool kept = !c.change || (twin_downloaded && c.same_size);
            EXPECT_EQ(m->tree()->file_file_state(file), kept ? FileState::downloaded : FileState::remote);
            if (twin_downloaded) {
                // Whatever becomes of the new upload, the twin's own cache file was good before
                // and must stay in use.
                EXPECT_EQ(m->tree()->file_file_state(twin), FileState::downloaded);
            }
            if (kept || twin_downloaded) {
                EXPECT_EQ(text_of(read_file(cached)), "abc");
            } else {
                EXPECT_FALSE(file_exists(cached)) << "holds " << text_of(read_file(cached));
            }
            // Counts the files under all names, so a working copy left beside the cache file would
            // give 2, or 1 where none is expected.
            EXPECT_EQ(cached_files(), kept || twin_downloaded ? 1u : 0u) << "no copy is left under a name of its own";
        }
    }
}

}  // namespace
}  // namespace qv::test
