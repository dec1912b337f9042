// The object-store and account clients over the desktop platform against the
// local test stack's real servers.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "loopback_relay.h"
#include "net/json_string.h"
#include "net/zelvo_session.h"
#include "qt_test_support.h"
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::test {
namespace {

// Holds the outcome of one upload or download. A status of 0 means that the client reported a
// failure through its callback, and the helpers put -1 here when no callback came before the wait
// ran out, so the tests can tell the two apart.
struct transfer {
    int status = 0;
    long long size = 0;
    content_hash md5{0, 0};
};

// Gives each test its own data directory and platform, and turns the callback clients into
// blocking calls. Each helper starts a request, lets the callback fill a box and waits on that
// box, so a test body reads as a plain sequence of steps.
class clients_against_stack : public ::testing::Test {
protected:
    void SetUp() override {
        ZELVO_REQUIRE_STACK(stack);
        stack_ = &stack;
        integration_app();
        io_ = std::make_shared<qt_os_io>(integration_app(), data_.path(), std::make_shared<memory_credential_store>());
        platform_ = std::make_unique<custom_platform>(data_.path(), io_, false);
    }

    // The two users are taken by position, so the stack must define at least two. Tests sign in as
    // one or the other, and a server_store made for the same user checks the result.
    const stack_user& alice() const { return stack_->users[0]; }
    const stack_user& bob() const { return stack_->users[1]; }

    // Starts the upload and blocks until the callback has filled the box. The callback holds its
    // own copy of the box handle and never refers to this frame's locals. The hash in the result
    // is the one that the client reports, not one computed here.
    transfer upload(const openstack::session& s, const std::string& remote, const std::string& local) {
        auto result = make_box<transfer>();
        // The token stays in a named local so that it lives until the wait has returned.
        auto token = s.upload_file(encoded_path(remote), local, {0, 0}, "application/octet-stream", nullptr,
                                   [result](int status, long long size, content_hash md5) {
                                       result->set({status, size, md5});
                                   });
        return result->wait().value_or(transfer{-1});
    }

    // The size and hash are what the caller expects the object to have, while the result holds
    // what the client reports. Calling it again with the same local path lets the client go on
    // from the bytes already there, which the resume test uses. The wait is set to 60 seconds
    // because some objects here are over 6 MiB.
    transfer download(const openstack::session& s, const std::string& remote, const std::string& local,
                      long long size, content_hash hash) {
        auto result = make_box<transfer>();
        auto token = s.download_file(encoded_path(remote), local, size, hash, nullptr,
                                     [result](int status, long long got, content_hash md5, bool) {
                                         result->set({status, got, md5});
                                     });
        return result->wait(60s).value_or(transfer{-1});
    }

    // Serves the calls that report nothing but a status, such as delete and copy. The caller
    // passes a function that starts the request with the callback it is given, and -1 again means
    // that no answer came in time.
    int status_of(const std::function<std::shared_ptr<CancellationToken>(openstack::session::status_function)>& start) {
        auto result = make_box<int>();
        auto token = start([result](int status) { result->set(status); });
        return result->wait().value_or(-1);
    }

    // One page of the JSON listing, decoded.
    struct page {
        // Stays false when the wait runs out, so a timeout and a failed listing look the same to
        // the tests.
        bool ok = false;
        std::vector<server_object> objects;
        std::vector<std::string> subdirs;
    };
    // Requests one page and copies it out of the listing. Everything is decoded inside the
    // callback, because the entries are only ranges into the listing's text. The page that leaves
    // the callback owns its strings.
    page list(const openstack::session& s, openstack::scope scope, const std::string& prefix, int limit,
              const std::string& marker) {
        auto result = make_box<page>();
        auto token = s.list(scope, prefix, limit, {marker, ""}, "", openstack::newest, [result](openstack::object_list l) {
            page p;
            p.ok = l.text != nullptr;
            // A range is a pair of offsets into the text, the second one exclusive. A name that
            // can't be decoded becomes "?", which then fails the comparison in the test instead of
            // ending the callback early.
            const auto text = [&](json::range r) {
                return json::decode_string(std::string_view(l.text + r.first, r.second - r.first)).value_or("?");
            };
            for (const auto& o : l.objects)
                p.objects.push_back({text(o.name), std::atoll(std::string(l.text + o.bytes.first, l.text + o.bytes.second).c_str()),
                                     text(o.hash), text(o.content_type)});
            for (const auto& d : l.subdirs) p.subdirs.push_back(text(d));
            result->set(std::move(p));
        });
        return result->wait().value_or(page{});
    }

    // Declared before io_ and platform_, which both get its path. Members are destroyed in reverse
    // order, so the platform goes first and the directory last.
    temp_dir data_;
    const stack_env* stack_ = nullptr;
    std::shared_ptr<qt_os_io> io_;
    std::unique_ptr<custom_platform> platform_;
};

// Maps the pair of zeros, the default in transfer, to an empty string, so a reply without a hash
// can't equal a real MD5 text.
std::string md5_text(content_hash hash) { return hash == content_hash{0, 0} ? std::string() : md5_hex(hash); }

// Splits 32 hex digits into two 64-bit halves, the last 16 digits first. For example
// "d41d8cd98f00b204e9800998ecf8427e" gives {0xe9800998ecf8427e, 0xd41d8cd98f00b204}. Text shorter
// than 16 digits makes substr throw.
content_hash hash_of(const std::string& hex) {
    return {std::strtoull(hex.substr(16, 16).c_str(), nullptr, 16), std::strtoull(hex.substr(0, 16).c_str(), nullptr, 16)};
}

// A refused sign-in shows as a null session. Both users are tried, so each must get the address
// and container that belong to that account.
TEST_F(clients_against_stack, token_request_decodes_the_escaped_storage_url_and_refuses_bad_credentials) {
    for (const stack_user* user : {&alice(), &bob()}) {
        auto session = connect_object_store(*platform_, *stack_, *user);
        ASSERT_TRUE(session) << user->email;
        EXPECT_EQ(session->url(), user->storage_url);
        EXPECT_EQ(session->container(), user->container);
        EXPECT_FALSE(session->token().empty());
        // A token that is merely not empty proves little, so a listing of one entry shows that the
        // store accepts it for this container.
        EXPECT_TRUE(list(*session, openstack::shallow, "", 1, "").ok) << "the token opens " << user->container;
    }
    stack_user wrong = bob();
    wrong.password += "x";
    EXPECT_FALSE(connect_object_store(*platform_, *stack_, wrong));
    // Copying alice afresh also brings back a right password, so the address is the only thing
    // wrong in this second attempt.
    wrong = alice();
    wrong.email = "nobody@example.test";
    EXPECT_FALSE(connect_object_store(*platform_, *stack_, wrong));
}

// Compares the client's listing with the one server_store reads for the same prefix, first page by
// page, then grouped by folder, then as plain text.
TEST_F(clients_against_stack, lists_pages_with_markers_and_decodes_names_sizes_and_hashes) {
    auto session = connect_object_store(*platform_, *stack_, alice());
    ASSERT_TRUE(session);
    server_store server(*stack_, alice());
    ASSERT_TRUE(server.signed_in());
    const std::string prefix = unique_prefix("listing");
    // The names hold a space, percent sign, quote, backslash and characters beyond ASCII, which
    // need escaping in the URL or the JSON. They are not in byte order here, so an index into this
    // list differs from the index in a listing.
    const std::vector<std::string> names = {
        prefix + "a b@c%d.txt", prefix + "Gr\u00fc\u00dfe/na\u00efve caf\u00e9.txt", prefix + "Photos/",
        prefix + "Photos/x.jpg", prefix + "\u65e5\u672c/\u30d5\u30a1\u30a4\u30eb.bin", prefix + "z\"q\\.txt"};
    // Object i has 100 + i bytes and a pattern of its own, so a size or hash attached to the wrong
    // name is noticed. The folder object is empty.
    for (size_t i = 0; i < names.size(); ++i) {
        const bool folder = names[i].back() == '/';
        ASSERT_EQ(server.put(names[i], folder ? QByteArray() : patterned_bytes(100 + i, i),
                             folder ? "application/pseudo-folder" : "text/plain")
                      .status,
                  201)
            << names[i];
    }
    const std::vector<server_object> expected = server.list(prefix);
    ASSERT_EQ(expected.size(), names.size());

    std::vector<server_object> got;
    std::string marker;
    // With six objects and a limit of 2, three pages come back full and the fourth is empty, which
    // ends the loop. The bound of 10 stops the test if the marker has no effect and the same page
    // keeps coming.
    for (int pages = 0; pages < 10; ++pages) {
        const page p = list(*session, openstack::recursive, prefix, 2, marker);
        ASSERT_TRUE(p.ok);
        got.insert(got.end(), p.objects.begin(), p.objects.end());
        if (p.objects.size() < 2) break;
        // A listing starts after its marker, so the last name of this page leads to the next one
        // without repeating it.
        marker = p.objects.back().name;
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].bytes, expected[i].bytes) << got[i].name;
        EXPECT_EQ(got[i].hash, expected[i].hash) << got[i].name;
        EXPECT_EQ(got[i].content_type, expected[i].content_type) << got[i].name;
    }
    // In byte order the names start with "Gr", "Photos/", "Photos/x.jpg" and then "a b", so
    // names[0] is at index 3. Its size and hash are checked against the uploaded bytes themselves,
    // not against the other listing.
    EXPECT_EQ(got[3].name, names[0]);
    EXPECT_EQ(got[3].hash, md5_of(patterned_bytes(100, 0)));
    EXPECT_EQ(got[3].bytes, 100);

    // Past the end: JSON answers an empty array with 200.
    const page past = list(*session, openstack::recursive, prefix, 2, expected.back().name);
    EXPECT_TRUE(past.ok);
    EXPECT_TRUE(past.objects.empty());

    // A limit of 0 must not cut the page: three pseudo-directories and two objects are expected
    // together.
    const page shallow = list(*session, openstack::shallow, prefix, 0, "");
    ASSERT_TRUE(shallow.ok);
    EXPECT_EQ(shallow.subdirs, (std::vector<std::string>{prefix + "Gr\u00fc\u00dfe/", prefix + "Photos/",
                                                         prefix + "\u65e5\u672c/"}));
    // The folder object "Photos/" is rolled into its pseudo-directory.
    ASSERT_EQ(shallow.objects.size(), 2u);
    EXPECT_EQ(shallow.objects[0].name, names[0]);
    EXPECT_EQ(shallow.objects[1].name, names[5]);

    // The plain listing gives raw UTF-8 and, past its end, 204.
    auto plain = make_box<std::pair<int, std::vector<std::string>>>();
    // The answer is checked as a status and a list of names, since this listing has no sizes or
    // hashes to compare.
    auto t1 = session->quick_list_page(prefix + "Gr\u00fc\u00dfe", "", [plain](int status, std::vector<std::string> n) {
        plain->set({status, std::move(n)});
    });
    auto first = plain->wait();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 200);
    EXPECT_EQ(first->second, (std::vector<std::string>{prefix + "Gr\u00fc\u00dfe/na\u00efve caf\u00e9.txt"}));
    auto end = make_box<std::pair<int, std::vector<std::string>>>();
    // The marker is the last name below this prefix, so nothing is left to list.
    auto t2 = session->quick_list_page(prefix + "Photos", prefix + "Photos/x.jpg",
                                       [end](int status, std::vector<std::string> n) { end->set({status, std::move(n)}); });
    auto past_plain = end->wait();
    ASSERT_TRUE(past_plain);
    EXPECT_EQ(past_plain->first, 204);
    EXPECT_TRUE(past_plain->second.empty());

    // An ASSERT that fails returns from the test before this point, and the objects then stay in
    // the store.
    EXPECT_TRUE(server.remove_all(prefix));
}

// Sends a file through the client, reads it back both ways and deletes it. Reading through
// server_store as well keeps an error made alike in upload and download from cancelling itself
// out.
TEST_F(clients_against_stack, uploads_under_a_hostile_name_and_downloads_byte_for_byte) {
    auto session = connect_object_store(*platform_, *stack_, bob());
    ASSERT_TRUE(session);
    server_store server(*stack_, bob());
    ASSERT_TRUE(server.signed_in());
    // The "%41" would turn into "A" if the name were decoded once too often, and a "+" would turn
    // into a space if it were read as form data. Finding the object under this exact name rules
    // out both.
    const std::string name = unique_prefix("upload") + "sp ace @x%41 \u00fcml\u00e4ut +.bin";
    // 716803 bytes, which is not a multiple of 1024, so the last block is a partial one.
    const QByteArray bytes = patterned_bytes(700 * 1024 + 3, 7);
    const std::string local = data_.file("upload.bin");
    ASSERT_TRUE(write_bytes(local, bytes));

    const transfer up = upload(*session, name, local);
    EXPECT_EQ(up.status, 201);
    EXPECT_EQ(md5_text(up.md5), md5_of(bytes)) << "the reply's etag";
    const server_reply stored = server.get(name);
    ASSERT_EQ(stored.status, 200);
    EXPECT_TRUE(stored.body == bytes);

    const std::string cached = data_.file("cache-copy");
    // Nothing exists at this local path yet, so the whole object is fetched and the status is 200,
    // not the 206 of a resumed download.
    const transfer down = download(*session, name, cached, bytes.size(), up.md5);
    EXPECT_EQ(down.status, 200);
    EXPECT_EQ(down.size, bytes.size());
    EXPECT_EQ(md5_text(down.md5), md5_of(bytes));
    EXPECT_TRUE(read_bytes(cached) == bytes);

    // The delete reports 204, and the 404 below confirms through the other client that the object
    // is gone.
    EXPECT_EQ(status_of([&](auto fn) { return session->delete_file(encoded_path(name), fn); }), 204);
    EXPECT_EQ(server.head(name).status, 404);
}

// Runs a table of names and contents through the same upload and compares the stored bytes. The
// last check covers the whole prefix, so an object stored under a wrongly encoded name would show
// up as an extra one.
TEST_F(clients_against_stack, uploads_an_empty_file_and_names_with_url_delimiters) {
    auto session = connect_object_store(*platform_, *stack_, alice());
    ASSERT_TRUE(session);
    server_store server(*stack_, alice());
    const std::string prefix = unique_prefix("odd");
    const std::string empty = data_.file("empty");
    const std::string some = data_.file("some");
    ASSERT_TRUE(write_bytes(empty, {}));
    ASSERT_TRUE(write_bytes(some, "content"));
    struct upload_case {
        std::string name;
        std::string local;
        QByteArray bytes;
        int status;
    };
    const std::vector<upload_case> cases = {
        {prefix + "empty file.txt", empty, {}, 201},
        {prefix + "what? #1; a=b&c.txt", some, "content", 201},
        {prefix + "tab\there ~!*'().txt", some, "content", 201},
        // The store would take "%2E%2E" as the name "..", but the network
        // layer refuses dot segments, which URL handling may rewrite: nothing is sent.
        {prefix + "..", some, "content", 0},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const transfer up = upload(*session, c.name, c.local);
        EXPECT_EQ(up.status, c.status) << c.name;
        // A refused upload stored nothing to read back. Its name is left out of the expected list,
        // so the comparison at the end also proves that it never reached the store.
        if (c.status != 201) continue;
        expected.push_back(c.name);
        EXPECT_EQ(md5_text(up.md5), md5_of(c.bytes)) << c.name;
        const server_reply stored = server.get(c.name);
        EXPECT_EQ(stored.status, 200) << c.name;
        EXPECT_TRUE(stored.body == c.bytes) << c.name;
    }
    // Sorted by byte, because the table is in no particular order and the two lists are compared
    // element by element.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(server.names(prefix), expected);
    EXPECT_TRUE(server.remove_all(prefix));
}

// Downloads through a relay that breaks the first reply, then asks again with the same local file.
// The relay also records the request heads, which shows how the second request was made.
TEST_F(clients_against_stack, resumes_a_download_cut_off_mid_body_with_range_and_if_match) {
    auto signed_in = connect_object_store(*platform_, *stack_, alice());
    ASSERT_TRUE(signed_in);
    server_store server(*stack_, alice());
    const std::string name = unique_prefix("resume") + "big file \u00e9.bin";
    const QByteArray bytes = patterned_bytes(6 * 1024 * 1024 + 11, 3);
    const std::string md5 = md5_of(bytes);
    ASSERT_EQ(server.put(name, bytes).status, 201);

    // The sign-in went straight to the stack. Only the start of the storage address is replaced by
    // the relay's, so the path stays as it was and the token is used again. This needs a storage
    // address that begins with proxy_url.
    cutting_relay relay(stack_->proxy_port);
    std::string url = signed_in->url();
    url.replace(0, stack_->proxy_url.size(), relay.url());
    const openstack::session session(*platform_, signed_in->token(), url, signed_in->container());

    const std::string cached = data_.file("resumed.bin");
    // The reply for this object is cut after 2 MiB of the 6291467 bytes the object has.
    relay.cut_reply(encoded_path(name), 2 * 1024 * 1024);
    const transfer cut = download(session, name, cached, bytes.size(), hash_of(md5));
    EXPECT_TRUE(relay.cut_done());
    // 0 and not -1: the client must report the broken transfer itself, not leave the caller
    // waiting.
    EXPECT_EQ(cut.status, 0);
    // How much was kept is not fixed, so the test asks only for some bytes, fewer than the whole,
    // that match the start of the object.
    const QByteArray partial = read_bytes(cached);
    ASSERT_GT(partial.size(), 0);
    ASSERT_LT(partial.size(), bytes.size());
    EXPECT_TRUE(partial == bytes.left(partial.size())) << "the bytes kept are the object's own";

    // Must continue from the kept bytes. If 2097152 of them were on disk, the request would carry
    // "Range: bytes=2097152-", and 206 says that the store sent only the rest.
    const transfer resumed = download(session, name, cached, bytes.size(), hash_of(md5));
    EXPECT_EQ(resumed.status, 206);
    EXPECT_TRUE(read_bytes(cached) == bytes);
    EXPECT_EQ(md5_of(read_bytes(cached)), md5);
    const std::vector<std::string> heads = relay.request_heads();
    ASSERT_FALSE(heads.empty());
    // The last head belongs to the resumed download, since no other request has gone through the
    // relay after it.
    EXPECT_NE(heads.back().find("Range: bytes=" + std::to_string(partial.size()) + "-"), std::string::npos)
        << heads.back();
    // The condition ties the rest to the same content. Without it, an object replaced in the
    // meantime could be joined to the old first part.
    EXPECT_NE(heads.back().find("If-Match: " + md5), std::string::npos) << heads.back();

    // A file of the whole size is answered at once, without a request.
    const size_t sent = relay.request_heads().size();
    EXPECT_EQ(download(session, name, cached, bytes.size(), hash_of(md5)).status, 200);
    EXPECT_EQ(relay.request_heads().size(), sent);

    EXPECT_TRUE(server.remove_all(name));
}

// Makes local writes fail in the middle of a download by way of the process's file size limit,
// then lifts the limit and downloads to the same path again.
TEST_F(clients_against_stack, download_stopped_by_the_file_size_limit_fails_and_a_later_one_completes) {
    auto session = connect_object_store(*platform_, *stack_, alice());
    ASSERT_TRUE(session);
    server_store server(*stack_, alice());
    const std::string name = unique_prefix("fsize") + "limited.bin";
    const QByteArray bytes = patterned_bytes(6 * 1024 * 1024 + 5, 11);
    const std::string md5 = md5_of(bytes);
    ASSERT_EQ(server.put(name, bytes).status, 201);

    const std::string cached = data_.file("limited.bin");
    // Declared outside the block so that it is checked only after the limit and the signal
    // handling are restored.
    transfer limited;
    {
        // Writes past 2 MiB fail with EFBIG instead of raising SIGXFSZ.
        const auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without privileges. The limit holds for every file the process writes, hence
        // the short span around one download.
        lowered.rlim_cur = 2 * 1024 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        limited = download(*session, name, cached, bytes.size(), hash_of(md5));
        // The limit is lifted before the signal handling comes back. In the other order, a write
        // in between could still raise SIGXFSZ and end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_signal);
    }
    EXPECT_EQ(limited.status, 0);
    EXPECT_LE(read_bytes(cached).size(), 2 * 1024 * 1024);

    // The second attempt may continue the partial file or start again, so the status is only
    // required not to be 0, and the comparison of the bytes decides.
    const transfer whole = download(*session, name, cached, bytes.size(), hash_of(md5));
    EXPECT_NE(whole.status, 0);
    EXPECT_TRUE(read_bytes(cached) == bytes);
    EXPECT_TRUE(server.remove_all(name));
}

// Makes each change through the client and then looks at the container through server_store, so a
// status that claims success is not enough.
TEST_F(clients_against_stack, copies_creates_folders_and_deletes_as_the_server_lists_them) {
    auto session = connect_object_store(*platform_, *stack_, bob());
    ASSERT_TRUE(session);
    server_store server(*stack_, bob());
    const std::string prefix = unique_prefix("edits");
    const QByteArray bytes = patterned_bytes(5000, 5);
    ASSERT_EQ(server.put(prefix + "src \u00e9@1%.txt", bytes, "text/plain").status, 201);

    // Source and target are both passed as encoded paths, and the name holds an accent, an "@" and
    // a "%" that must survive in each of them.
    EXPECT_EQ(status_of([&](auto fn) {
                  return session->copy_file(encoded_path(prefix + "src \u00e9@1%.txt"),
                                            encoded_path(prefix + "Photos/dst \u00e9@1%.txt"), fn);
              }),
              201);
    EXPECT_TRUE(server.get(prefix + "Photos/dst \u00e9@1%.txt").body == bytes);

    auto folder = make_box<int>();
    // The path has no trailing slash, yet the object listed afterwards is "Photos/", empty and
    // with the pseudo-folder type.
    auto t = session->create_folder(encoded_path(prefix + "Photos"),
                                    [folder](int status, const std::vector<Header>&, std::string) { folder->set(status); });
    EXPECT_EQ(folder->wait().value_or(-1), 201);
    const std::vector<server_object> listed = server.list(prefix + "Photos/");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, prefix + "Photos/");
    EXPECT_EQ(listed[0].bytes, 0);
    EXPECT_EQ(listed[0].content_type, "application/pseudo-folder");

    // Deleting the folder object leaves what is below it.
    EXPECT_EQ(status_of([&](auto fn) { return session->delete_file(encoded_path(prefix + "Photos") + "/", fn); }), 204);
    // Both files remain, the copy first because "P" sorts before "s".
    EXPECT_EQ(server.names(prefix), (std::vector<std::string>{prefix + "Photos/dst \u00e9@1%.txt", prefix + "src \u00e9@1%.txt"}));
    // A missing object is reported as 404 and not passed off as a successful delete.
    EXPECT_EQ(status_of([&](auto fn) { return session->delete_file(encoded_path(prefix + "gone.txt"), fn); }), 404);

    EXPECT_TRUE(server.remove_all(prefix));
}

TEST_F(clients_against_stack, account_sign_in_with_an_escaped_password_reads_the_profile_and_refuses_a_wrong_one) {
    ::setenv("ZELVO_ACCOUNT_BASE_URL", stack_->account_url.c_str(), 1);
    // The box receives the session itself, and the result taken from it owns that session. It must
    // stay alive below, because get_profile is called on it.
    auto signed_in = make_box<std::pair<http_status, std::unique_ptr<zelvo_session>>>();
    auto t1 = zelvo_session::connect(*platform_, bob().email, bob().password,
                                     [signed_in](http_status s, std::unique_ptr<zelvo_session> z) {
                                         signed_in->set({s, std::move(z)});
                                     });
    auto result = signed_in->wait();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->first, http_status::ok);
    ASSERT_TRUE(result->second);
    EXPECT_FALSE(result->second->session_token().empty());

    auto profile = make_box<std::pair<http_status, account_user_profile>>();
    auto t2 = result->second->get_profile([profile](http_status s, account_user_profile p) { profile->set({s, p}); });
    auto read = profile->wait();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, http_status::ok);
    EXPECT_EQ(read->second.email, bob().email);
    EXPECT_EQ(read->second.name, "Bob Zelvo");
    EXPECT_EQ(read->second.forum_username, "bobz");

    // Only whether a session came is kept. The pointer, if there is one, is released when the
    // callback ends.
    auto refused = make_box<std::pair<http_status, bool>>();
    auto t3 = zelvo_session::connect(*platform_, bob().email, bob().password + "x",
                                     [refused](http_status s, std::unique_ptr<zelvo_session> z) {
                                         refused->set({s, z != nullptr});
                                     });
    auto wrong = refused->wait();
    ASSERT_TRUE(wrong);
    // The refusal must be told apart from a general failure, so the exact status is checked as
    // well as the missing session.
    EXPECT_EQ(wrong->first, http_status::authn);
    EXPECT_FALSE(wrong->second);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// The stack's TLS ports carry a certificate of its own: refused until the
// process trusts it, then the token request and the account sign-in go over TLS.
TEST_F(clients_against_stack, refuses_an_untrusted_certificate_and_over_tls_a_plain_http_storage_address) {
    // The TLS addresses and the path of the CA file are read from the stack's own description,
    // under its "env" object.
    QFile file(QString::fromStdString(stack_->dir + "/env.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject env = QJsonDocument::fromJson(file.readAll()).object().value("env").toObject();
    const std::string auth_tls = env.value("ZELVO_STACK_AUTH_TLS_URL").toString().toStdString();
    const QString ca_file = env.value("ZELVO_STACK_CA_FILE").toString();

    // Runs before the certificate is added, while the process still has only its default CAs.
    EXPECT_FALSE(connect_object_store(*platform_, *stack_, alice(), auth_tls));

    // The stack's CA is added to the existing ones, not put in their place. The default
    // configuration holds for the whole process, so it must be set before the requests that rely
    // on it.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.setCaCertificates(trusted.caCertificates() + QSslCertificate::fromPath(ca_file));
    QSslConfiguration::setDefaultConfiguration(trusted);
    // A network engine that saw the handshake fail keeps failing towards that
    // host, so the trusted requests go through a fresh platform.
    temp_dir other;
    // The new directory is declared before the io object and the platform, so it outlives both.
    auto io = std::make_shared<qt_os_io>(integration_app(), other.path(), std::make_shared<memory_credential_store>());
    custom_platform platform(other.path(), io, false);
    // The handshake now passes, but the stack's store speaks plain http: a
    // token fetched over TLS that names an http storage address would send
    // the token in the clear, so the sign-in is refused.
    ASSERT_EQ(alice().storage_url.rfind("http://", 0), 0u);
    EXPECT_FALSE(connect_object_store(platform, *stack_, alice(), auth_tls));

    ::setenv("ZELVO_ACCOUNT_BASE_URL", env.value("ZELVO_STACK_ACCOUNT_TLS_URL").toString().toUtf8().constData(), 1);
    // Only the status is kept. The session is dropped in the callback, as nothing is asked of it
    // afterwards.
    auto signed_in = make_box<http_status>();
    auto token = zelvo_session::connect(platform, alice().email, alice().password,
                                        [signed_in](http_status s, std::unique_ptr<zelvo_session>) { signed_in->set(s); });
    // This success over TLS shows that the added CA is accepted on this platform. No answer in
    // time counts as a failure.
    EXPECT_EQ(signed_in->wait().value_or(http_status::fail), http_status::ok);
}

}  // namespace
}  // namespace qv::test
