// Sign-in, the stored user, the remembered password, the tree snapshot's
// lifecycle and sign-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <tuple>

#include "model_fixture.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"
#include "tree_snapshot.h"

namespace qv::test {
namespace {

using model_signin_test = model_fixture;

// Drives the model through sign-in, snapshot writes, close and sign-out, and checks what is left
// in memory, on disk and in the password store. A sign-in asks the object store, then the account
// service, stores the user and password, makes the content folder and reads the user's snapshot
// into the tree. Work waits on the gui, model and IO queues until a test pumps them; pumping only
// some of them halts the model between two steps, which is how the tests on order work. This
// helper joins head, text and tail into the byte image of a stored-user file.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> head, const std::string& text,
                           std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> out(head);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), tail);
    return out;
}

TEST_F(model_signin_test, signs_in_to_both_services_and_stores_the_user_and_password) {
    EXPECT_EQ(sign_in("ann@example.com", "secret", true), "");

    ASSERT_GE(os->call_count(), 2u);
    EXPECT_EQ(os->call(0).url, auth_url);
    EXPECT_EQ(os->call(0).body,
              R"({"auth":{"passwordCredentials":{"password":"secret","username":"ann@example.com"},"tenantName":"Storage"}})");
    EXPECT_EQ(os->call(1).url, std::string(account_base) + "/users/tokens");

    // version 1, n = 15, the name, n + 24 = 39; then the safe-file digest
    const auto config = bytes({1, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0}, "ann@example.com",
                              {39, 0, 0, 0, 0, 0, 0, 0});
    // The last field is the length of the whole content, itself included: 8 for the version, 8 for
    // the name's length, 15 for the name and 8 for this field make 39. Numbers are stored lowest
    // byte first.
    EXPECT_EQ(read_file(data_file("config.bin")), safe_file_bytes(config));
    EXPECT_EQ(os->passwords["ann@example.com"], "secret");
    EXPECT_TRUE(std::filesystem::is_directory(data_file("cache/content")));
    EXPECT_EQ(m->cache().dir(), data_file("cache/content"));

    EXPECT_EQ(m->user(), "ann@example.com");
    ASSERT_NE(m->object_session(), nullptr);
    EXPECT_EQ(m->object_session()->container(), "ann@example.com");
    ASSERT_NE(m->account_session(), nullptr);
    ASSERT_NE(m->tree(), nullptr);
    EXPECT_TRUE(m->tree()->empty());
    EXPECT_EQ(m->net_operation_count(), 0u);

    // The question marks tell a callback that was not called from one that answered with empty
    // strings. Other tests here start their results the same way.
    std::pair<std::string, std::string> credentials{"?", "?"};
    on_model([&](model& mm) { mm.read_credentials([&](std::string u, std::string p) { credentials = {u, p}; }); });
    EXPECT_EQ(credentials, std::make_pair(std::string("ann@example.com"), std::string("secret")));
}

TEST_F(model_signin_test, sign_in_without_remembering_forgets_the_password) {
    os->passwords["ann@example.com"] = "old";
    EXPECT_EQ(sign_in("ann@example.com", "secret", false), "");
    // Reading a missing key this way also gives an empty string, so the check holds whether the
    // entry was blanked or removed.
    EXPECT_EQ(os->passwords["ann@example.com"], "");
}

TEST_F(model_signin_test, refused_object_store_sign_in_fails_and_changes_nothing) {
    EXPECT_EQ(sign_in("ann@example.com", "wrong"), "Login failed");
    EXPECT_FALSE(file_exists(data_file("config.bin")));
    EXPECT_EQ(m->user(), "");
    EXPECT_EQ(m->object_session(), nullptr);
    EXPECT_EQ(m->tree(), nullptr);
    EXPECT_EQ(os->call_count(), 1u);  // the account service is not asked
    EXPECT_EQ(m->net_operation_count(), 0u);

    // A signed-in user stays signed in after a refused attempt.
    ASSERT_EQ(sign_in(), "");
    // Kept to compare the pointer: the refused attempt must leave the very same tree object in
    // place, not an equal one loaded again.
    directory* tree = m->tree();
    EXPECT_EQ(sign_in("bob@example.com", "wrong"), "Login failed");
    EXPECT_EQ(m->user(), "ann@example.com");
    EXPECT_EQ(m->tree(), tree);
}

TEST_F(model_signin_test, failed_account_sign_in_still_signs_in_without_an_account_session) {
    // The account service is optional for a sign-in: its failure costs the account session but
    // still gives a tree.
    store.failures["account"] = 500;
    EXPECT_EQ(sign_in(), "");
    EXPECT_EQ(m->account_session(), nullptr);
    EXPECT_NE(m->tree(), nullptr);
}

TEST_F(model_signin_test, sign_in_fails_when_the_content_cache_folder_cannot_be_made) {
    // With a plain file named cache, the folder cache/content cannot be created. Both services
    // have accepted by then, so this checks that a late failure also takes back the user and the
    // object session.
    write_file(data_file("cache"), "a file where the folder should be");
    EXPECT_EQ(sign_in(), "Login failed");
    EXPECT_EQ(m->tree(), nullptr);
    EXPECT_EQ(m->object_session(), nullptr);
    EXPECT_EQ(m->user(), "");
}

TEST_F(model_signin_test, a_password_that_cannot_be_stored_is_logged_without_the_password) {
    os->password_store_available = false;
    EXPECT_EQ(sign_in(), "");
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(), "Failed to write password"), 1);
    for (const auto& entry : os->logged) EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
}

TEST_F(model_signin_test, stored_credentials_read_back_as_far_as_they_are_whole) {
    // The password is there for every row, so an empty one in the result means the file was not
    // accepted as whole.
    os->passwords["bo"] = "pw";
    struct row {
        const char* what;
        std::vector<uint8_t> content;
        std::pair<std::string, std::string> expected;
    };
    // For "bo" the right trailer is 2 + 24 = 26. A wrong trailer or version still yields the name,
    // but no password. In the last row the length says 9 and only 2 bytes follow, so not even the
    // name can be read.
    const row rows[] = {
        {"complete", bytes({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "bo", {26, 0, 0, 0, 0, 0, 0, 0}),
         {"bo", "pw"}},
        {"wrong trailer", bytes({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "bo", {25, 0, 0, 0, 0, 0, 0, 0}),
         {"bo", ""}},
        {"version 0", bytes({0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "bo", {26, 0, 0, 0, 0, 0, 0, 0}),
         {"bo", ""}},
        {"name cut short", bytes({1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, "bo", {}), {"", ""}},
    };
    for (const auto& r : rows) {
        // The digest is taken over the damaged content and therefore matches, which lets the
        // reader get as far as the damaged field.
        auto safe = safe_file_bytes(r.content);
        write_file(data_file("config.bin"), std::string(safe.begin(), safe.end()));
        std::pair<std::string, std::string> got{"?", "?"};
        on_model([&](model& mm) { mm.read_credentials([&](std::string u, std::string p) { got = {u, p}; }); });
        EXPECT_EQ(got, r.expected) << r.what;
    }
    // A missing file must answer too, with two empty strings, rather than leave the callback
    // uncalled.
    std::filesystem::remove(data_file("config.bin"));
    std::pair<std::string, std::string> got{"?", "?"};
    on_model([&](model& mm) { mm.read_credentials([&](std::string u, std::string p) { got = {u, p}; }); });
    EXPECT_EQ(got, std::make_pair(std::string(), std::string()));
}

// Puts a snapshot on disk with a matching digest, as an earlier run would have left it. Call it
// before the sign-in that is to load it.
void write_snapshot_file(const std::string& path, std::vector<uint8_t> content) {
    auto safe = safe_file_bytes(content);
    write_file(path, std::string(safe.begin(), safe.end()));
}

TEST_F(model_signin_test, sign_in_loads_the_users_snapshot_and_does_not_write_it_back_unchanged) {
    directory saved;
    saved.add_folder(0, "docs");
    write_snapshot_file(data_file("ann@example.com.bin"), write_snapshot(saved));
    ASSERT_EQ(sign_in(), "");
    ASSERT_NE(m->tree(), nullptr);
    EXPECT_EQ(m->tree()->dir_from_name(0, "docs"), 1);

    // Loading does not count as a change, so this save queues no write.
    m->save();
    EXPECT_EQ(os->io.size(), 0u);
    EXPECT_FALSE(m->saving());
}

TEST_F(model_signin_test, a_snapshot_of_an_older_version_gives_an_empty_tree) {
    directory saved;
    saved.add_folder(0, "docs");
    auto content = write_snapshot(saved);
    // Changed before the digest is taken, so the digest matches and the version alone makes the
    // reader drop the content. The sign-in itself still succeeds.
    content[0] = 4;
    write_snapshot_file(data_file("ann@example.com.bin"), content);
    EXPECT_EQ(sign_in(), "");
    ASSERT_NE(m->tree(), nullptr);
    EXPECT_TRUE(m->tree()->empty());
}

TEST_F(model_signin_test, a_snapshot_read_in_pieces_is_kept_only_when_whole_and_its_digest_matches) {
    directory saved;
    saved.add_folder(0, "docs");
    const std::vector<uint8_t> content = write_snapshot(saved);
    const std::vector<uint8_t> safe = safe_file_bytes(content);
    const size_t name_at = std::search(safe.begin(), safe.end(), std::begin("docs"), std::end("docs") - 1) - safe.begin();
    // The name must lie in the content and not in the digest behind it; a search that found
    // nothing would fail here too.
    ASSERT_LT(name_at, content.size());
    std::vector<uint8_t> renamed = safe;
    renamed[name_at] = 'e';  // still a well-formed tree, no longer the one digested
    struct row {
        const char* what;
        std::vector<uint8_t> file;
        bool kept;
    };
    // The second and third rows fail on the digest. The last one carries a digest that matches its
    // shortened content, so there the tree reader itself must notice the missing 9 bytes.
    const row rows[] = {
        {"whole", safe, true},
        {"a byte changed after the digest was taken", renamed, false},
        {"cut by a byte", {safe.begin(), safe.end() - 1}, false},
        {"cut inside, digested as cut", safe_file_bytes({content.begin(), content.end() - 9}), false},
    };
    os->safe_read_piece_size = 7;  // every field straddles pieces somewhere
    for (const row& r : rows) {
        write_file(data_file("ann@example.com.bin"), std::string(r.file.begin(), r.file.end()));
        // Each round signs in again without signing out, and the sign-in reads the file anew. A
        // damaged snapshot must not fail it; the user starts with an empty tree.
        ASSERT_EQ(sign_in(), "") << r.what;
        ASSERT_NE(m->tree(), nullptr) << r.what;
        EXPECT_EQ(m->tree()->dir_from_name(0, "docs"), r.kept ? 1 : -1) << r.what;
        // The renamed folder reads well and the digest comes last, so a tree filled piece by piece
        // must be thrown away once the digest turns out wrong.
        EXPECT_EQ(m->tree()->dir_from_name(0, "eocs"), -1) << r.what;
        if (!r.kept) {
            EXPECT_TRUE(m->tree()->empty()) << r.what;
        }
    }
}

TEST_F(model_signin_test, snapshot_is_written_when_the_tree_moved_at_most_once_a_second_and_after_the_last_change) {
    ASSERT_EQ(sign_in(), "");
    m->save();  // nothing changed since the tree was made
    EXPECT_EQ(os->io.size(), 0u);

    // From here the three changes share two writes: "one" goes out at once, while "two" and
    // "three" wait for the write in flight and the pause after it.
    m->tree()->add_folder(0, "one");
    m->save();
    EXPECT_TRUE(m->saving());
    EXPECT_EQ(os->io.size(), 1u);
    m->tree()->add_folder(0, "two");
    m->save();
    m->tree()->add_folder(0, "three");
    m->save();
    EXPECT_EQ(os->io.size(), 1u);  // one write in flight

    os->io.pump();
    model_queue.pump();  // the write landed: a pause of a second follows it
    EXPECT_EQ(os->waits, std::vector<int>{1000});
    m->tree()->add_folder(0, "four");
    m->save();
    EXPECT_EQ(os->io.size(), 0u) << "nothing is written during the pause";

    // The end of the pause arrives through the gui queue and is handled on the model queue, hence
    // the two pumps in this order.
    os->gui.pump();
    model_queue.pump();  // the pause ends: every change made since is written, once
    EXPECT_EQ(os->io.size(), 1u);
    // Runs the second write to its end and also the pause after it, which is why two waits are
    // counted below.
    pump();
    EXPECT_FALSE(m->saving());
    auto stored = read_file(data_file("ann@example.com.bin"));
    ASSERT_GT(stored.size(), 32u);
    // Cuts off the 32 bytes of the digest, leaving the bare content. The check above keeps the
    // subtraction from going below zero.
    stored.resize(stored.size() - 32);
    EXPECT_EQ(stored, write_snapshot(*m->tree()));

    // A pause that ends without a change lets the next change be written at once.
    EXPECT_EQ(os->waits.size(), 2u);
    m->tree()->add_folder(0, "five");
    m->save();
    EXPECT_EQ(os->io.size(), 1u);
}

TEST_F(model_signin_test, snapshot_holds_the_tree_of_the_moment_of_the_save_whatever_changes_while_it_is_written) {
    ASSERT_EQ(sign_in(), "");
    const int docs = m->tree()->add_folder(0, "docs");
    const int file = m->tree()->add_or_update_file(docs, "a.txt", {1, 2});
    // The expected image is taken right before the save. The write runs later, on the IO queue,
    // and must still produce these bytes.
    const std::vector<uint8_t> at_save = write_snapshot(*m->tree());
    m->save();
    ASSERT_EQ(os->io.size(), 1u);

    // The model thread goes on before the IO thread writes a byte.
    m->tree()->add_folder(docs, "later");
    // The changes touch different parts of the tree: a new folder, then the state, size and
    // thumbnail of a file that the snapshot already holds.
    m->tree()->update_file_state(file, FileState::downloading);
    m->tree()->update_file_size(file, 9);
    m->tree()->set_thumbnail(file, {1, 2, 3});
    os->io.pump();

    std::vector<uint8_t> stored = read_file(data_file("ann@example.com.bin"));
    EXPECT_EQ(stored, safe_file_bytes(at_save));
    EXPECT_GT(os->last_safe_write_pieces, 1u) << "written in pieces, not as one image";
    // Makes sure the changes do show in a snapshot; otherwise the comparison above would pass even
    // if the write had read the live tree.
    EXPECT_NE(write_snapshot(*m->tree()), at_save);
}

// Signs in and writes a change; the pause after that write runs.
void sign_in_and_write_a_change(model_fixture& t) {
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(t.sign_in(), "");
    t.m->tree()->add_folder(0, "one");
    t.m->save();
    // The IO queue performs the write and the model queue takes note of it and starts the pause.
    // The gui queue is left alone, because pumping it would end the pause.
    t.os->io.pump();
    t.model_queue.pump();
    ASSERT_EQ(t.os->waits, std::vector<int>{1000});
}

// The program's close comes within the second after a write: the change
// made since is written at once, and the close answers once it has landed.
TEST_F(model_signin_test, closing_during_the_pause_writes_the_last_change_at_once_and_answers_once_it_landed) {
    ASSERT_NO_FATAL_FAILURE(sign_in_and_write_a_change(*this));
    m->tree()->add_folder(0, "two");
    m->save();
    ASSERT_EQ(os->io.size(), 0u) << "the pause runs";

    bool closed = false;
    // The close does not wait for the pause to end; it queues the pending write itself and keeps
    // the callback until that write is reported back.
    m->close([&] { closed = true; });
    EXPECT_EQ(os->io.size(), 1u) << "not written at once";
    EXPECT_FALSE(closed) << "answered before the write landed";
    os->io.pump();
    model_queue.pump();
    EXPECT_TRUE(closed);
    EXPECT_EQ(os->waits.size(), 1u) << "a pause after the last write";
    EXPECT_EQ(read_file(data_file("ann@example.com.bin")), safe_file_bytes(write_snapshot(*m->tree())));
}

// A write is on its way when the program closes: it is neither doubled nor
// cut, and what changed during it is written right after it, before the
// close answers.
TEST_F(model_signin_test, closing_while_a_write_runs_waits_for_it_then_writes_what_changed_during_it) {
    ASSERT_EQ(sign_in(), "");
    m->tree()->add_folder(0, "one");
    // The file as the first write must leave it. It is computed before "two" is added, so it shows
    // that the running write was not altered or cut off.
    const std::vector<uint8_t> first = safe_file_bytes(write_snapshot(*m->tree()));
    m->save();
    ASSERT_EQ(os->io.size(), 1u);
    m->tree()->add_folder(0, "two");
    m->save();

    bool closed = false;
    m->close([&] { closed = true; });
    EXPECT_EQ(os->io.size(), 1u) << "a second write beside the one running";
    os->io.pump();
    EXPECT_EQ(read_file(data_file("ann@example.com.bin")), first);
    // The model learns here that the first write has landed and queues the second directly, with
    // no pause between them. The callback still waits for that one.
    model_queue.pump();
    EXPECT_EQ(os->io.size(), 1u) << "what changed during the write is not written after it";
    EXPECT_FALSE(closed) << "answered before the last change landed";
    pump();
    EXPECT_TRUE(closed);
    EXPECT_EQ(read_file(data_file("ann@example.com.bin")), safe_file_bytes(write_snapshot(*m->tree())));
}

// Nothing changed since the last write: the close cuts the pause short and
// writes nothing.
TEST_F(model_signin_test, closing_with_nothing_changed_writes_nothing_and_answers_at_once) {
    ASSERT_NO_FATAL_FAILURE(sign_in_and_write_a_change(*this));

    bool closed = false;
    m->close([&] { closed = true; });
    // No queue has been pumped since the call, so the callback ran inside close itself.
    EXPECT_TRUE(closed);
    EXPECT_EQ(os->io.size(), 0u);
    // The interrupted pause may still report its end now; that must not start a write.
    pump();
    EXPECT_EQ(os->io.size(), 0u);
}

TEST_F(model_signin_test, sign_out_waits_for_a_snapshot_write_in_flight_and_leaves_nothing_behind) {
    ASSERT_EQ(sign_in(), "");
    write_file(data_file("cache/content/0123.TXT"), "cached");
    m->tree()->add_folder(0, "docs");
    m->save();
    ASSERT_EQ(os->io.size(), 1u);  // the write waits on the IO queue

    bool done = false;
    // The tree and the account session go at once, within the call, while the files are removed
    // later. The removal has to come after the queued write, or that write would put the snapshot
    // back after the sign-out.
    m->sign_out([&] { done = true; });
    EXPECT_EQ(m->tree(), nullptr);
    EXPECT_EQ(m->account_session(), nullptr);
    pump();
    EXPECT_TRUE(done);
    EXPECT_FALSE(file_exists(data_file("ann@example.com.bin")));
    EXPECT_FALSE(file_exists(data_file("config.bin")));
    EXPECT_FALSE(file_exists(data_file("cache/content/0123.TXT")));
    EXPECT_EQ(os->passwords["ann@example.com"], "");
    EXPECT_EQ(m->user(), "");
    EXPECT_EQ(m->object_session(), nullptr);
}

TEST_F(model_signin_test, an_account_answer_after_sign_out_fails_the_sign_in_and_brings_nothing_back) {
    // Holds the account answer back until release_all, so that the sign-out can come between the
    // request and its answer.
    store.modes["account"] = http_reply::held;
    std::string result = "not called";
    on_model([&](model& mm) { mm.login("ann@example.com", "secret", true, [&](std::string r) { result = r; }); });
    // The object-store sign-in is through; the account answer waits.
    sign_out();
    // The late answer meets a model whose user is gone. It has to end the sign-in with an error,
    // without bringing back the user, the tree or the stored password.
    os->release_all();
    pump();
    EXPECT_EQ(result, "Login failed");
    EXPECT_EQ(m->user(), "");
    EXPECT_EQ(m->tree(), nullptr);
    EXPECT_EQ(os->passwords.count("ann@example.com") ? os->passwords["ann@example.com"] : "", "");
    EXPECT_FALSE(file_exists(data_file("config.bin")));
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_signin_test, a_sign_out_before_the_stored_user_landed_never_remembers_the_password) {
    model_queue.post([&] { m->login("ann@example.com", "secret", true, [](std::string) {}); });
    // Until the sign-in has queued its stored-user write; the password would follow it.
    while (m->user().empty()) {
        // The IO queue is left out, so the stored-user write stays waiting. The user name shows
        // that this point is reached; if both queues run dry before that, the ASSERT ends the loop
        // instead of letting it spin forever.
        ASSERT_GT(os->gui.pump() + model_queue.pump(), 0u);
    }
    bool signed_out = false;
    model_queue.post([&] { m->sign_out([&] { signed_out = true; }); });
    model_queue.pump();
    pump();
    EXPECT_TRUE(signed_out);
    // Entries read "user=password", so an empty right side is a forgetting. Comparing the whole
    // list shows that the password was not written even for a moment.
    EXPECT_EQ(os->password_writes, std::vector<std::string>{"ann@example.com="}) << "only the sign-out's forgetting";
}

// The steps a sign-in waits in, in order, and what supersedes it there: a
// sign-out, or a newer sign-in (as another user).
enum class sign_in_step { object_store_answer, account_answer, content_folder, snapshot_read };
// Indexed by the value of sign_in_step, so the order must match the enum. The texts become part of
// test names, where GoogleTest takes only letters, digits and underscores.
const char* const step_names[] = {"object_store_answer", "account_answer", "content_folder", "snapshot_read"};
using superseding = std::tuple<sign_in_step, bool /* by a newer sign-in */>;

// Each case stops ann's sign-in in one step, supersedes it, and then lets everything held back
// arrive late.
struct superseded_sign_in_test : model_signin_test, ::testing::WithParamInterface<superseding> {
    // Result of ann's sign-in. It is a member because the callback runs long after run_until has
    // returned.
    std::string first = "not called";

    // Runs the replies and the model but not the IO queue, where the chain's
    // file operations then wait.
    void pump_replies() {
        // Repeats until a round runs nothing, since a task on one queue can post to the other.
        while (os->gui.pump() + model_queue.pump() > 0) {
        }
    }

    // Starts the sign-in of ann and runs it until it waits in `step`.
    void run_until(sign_in_step step) {
        // Set before the login is posted, so that the request already meets the held mode.
        if (step == sign_in_step::object_store_answer) store.modes["auth"] = http_reply::held;
        if (step == sign_in_step::account_answer) store.modes["account"] = http_reply::held;
        model_queue.post([this] { m->login("ann@example.com", "secret", true, [this](std::string r) { first = r; }); });
        switch (step) {
        case sign_in_step::object_store_answer:
            pump();
            ASSERT_EQ(m->user(), "");
            break;
        case sign_in_step::account_answer:
            // The full pump also runs the IO queue, so in this step ann's user and password are
            // stored before she is superseded.
            pump();
            ASSERT_EQ(m->user(), "ann@example.com");
            ASSERT_EQ(m->account_session(), nullptr);
            break;
        case sign_in_step::content_folder:
            // Both services have answered, but the IO queue stands still, so the folder does not
            // exist yet.
            pump_replies();
            ASSERT_NE(m->account_session(), nullptr);
            ASSERT_FALSE(std::filesystem::exists(data_file("cache/content")));
            break;
        case sign_in_step::snapshot_read:
            pump_replies();
            // Running just this one leaves the older stored-user write waiting, so the password
            // has not been written when the chain reaches the snapshot read.
            os->io.run_one();  // the newest file operation: the content folder
            pump_replies();
            ASSERT_TRUE(std::filesystem::is_directory(data_file("cache/content")));
            ASSERT_EQ(m->tree(), nullptr);
            break;
        }
        // The newer sign-in must get ordinary answers. Replies already held stay held until
        // release_all.
        store.modes.clear();
    }
};

TEST_P(superseded_sign_in_test, fails_and_leaves_what_superseded_it_alone) {
    const sign_in_step step = std::get<0>(GetParam());
    const bool by_sign_in = std::get<1>(GetParam());
    // Both users have a snapshot with a folder of their own, so a tree loaded for the wrong user
    // can be told by name.
    directory anns, bobs;
    anns.add_folder(0, "ann-only");
    bobs.add_folder(0, "bob-only");
    write_snapshot_file(data_file("ann@example.com.bin"), write_snapshot(anns));
    write_snapshot_file(data_file("bob@example.com.bin"), write_snapshot(bobs));
    run_until(step);
    // The ASSERTs in run_until return only from that method; without this line the test would go
    // on from the wrong step.
    if (HasFatalFailure()) return;

    std::string second = "not called";
    bool signed_out = false;
    model_queue.post([&] {
        if (by_sign_in)
            m->login("bob@example.com", "hunter2", true, [&](std::string r) { second = r; });
        else
            m->sign_out([&] { signed_out = true; });
    });
    model_queue.pump();  // before anything the first sign-in waits for
    os->release_all();
    pump();

    EXPECT_EQ(first, "Login failed");
    // The stored user of ann lands only after it was superseded, unless the
    // account answer was what it waited for.
    const bool stored_before = step == sign_in_step::account_answer;
    // One write is expected when ann waited for the account answer, where the IO queue had run. In
    // the other three steps the password must not be written at all, even though her IO work still
    // runs after she was superseded.
    EXPECT_EQ(std::count(os->password_writes.begin(), os->password_writes.end(), "ann@example.com=secret"),
              stored_before ? 1 : 0);
    EXPECT_EQ(m->net_operation_count(), 0u);
    // Reads the stored state back through the model, so the user file and the password must both
    // belong to whoever came last.
    std::pair<std::string, std::string> credentials{"?", "?"};
    on_model([&](model& mm) { mm.read_credentials([&](std::string u, std::string p) { credentials = {u, p}; }); });
    if (by_sign_in) {
        EXPECT_EQ(second, "");
        EXPECT_EQ(m->user(), "bob@example.com");
        ASSERT_NE(m->object_session(), nullptr);
        EXPECT_EQ(m->object_session()->container(), "bob@example.com");
        ASSERT_NE(m->account_session(), nullptr);
        EXPECT_EQ(m->account_session()->email(), "bob@example.com");
        ASSERT_NE(m->tree(), nullptr);
        EXPECT_EQ(m->tree()->dir_from_name(0, "bob-only"), 1);
        EXPECT_EQ(m->tree()->dir_from_name(0, "ann-only"), -1);
        EXPECT_EQ(credentials, std::make_pair(std::string("bob@example.com"), std::string("hunter2")));
    } else {
        EXPECT_TRUE(signed_out);
        EXPECT_EQ(m->user(), "");
        EXPECT_EQ(m->object_session(), nullptr);
        EXPECT_EQ(m->account_session(), nullptr);
        EXPECT_EQ(m->tree(), nullptr);
        EXPECT_EQ(credentials, std::make_pair(std::string(), std::string()));
        EXPECT_EQ(os->passwords.count("ann@example.com"), 0u);
    }
}

// Four steps times two ways of superseding give eight tests.
INSTANTIATE_TEST_SUITE_P(
    steps, superseded_sign_in_test,
    ::testing::Combine(::testing::Values(sign_in_step::object_store_answer, sign_in_step::account_answer,
                                         sign_in_step::content_folder, sign_in_step::snapshot_read),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<superseding>& info) {
        // Gives names such as snapshot_read_by_a_sign_out.
        return std::string(step_names[static_cast<int>(std::get<0>(info.param))]) +
               (std::get<1>(info.param) ? "_by_a_newer_sign_in" : "_by_a_sign_out");
    });

TEST_F(model_signin_test, a_new_user_after_sign_out_starts_from_their_own_snapshot) {
    ASSERT_EQ(sign_in(), "");
    m->tree()->add_folder(0, "ann-only");
    m->save();
    // Lets ann's snapshot reach the disk, so that the last check shows the sign-out removing a
    // file that was there.
    pump();
    sign_out();

    directory bobs;
    bobs.add_folder(0, "bob-only");
    write_snapshot_file(data_file("bob@example.com.bin"), write_snapshot(bobs));
    ASSERT_EQ(sign_in("bob@example.com", "hunter2"), "");
    EXPECT_EQ(m->tree()->dir_from_name(0, "ann-only"), -1);
    EXPECT_EQ(m->tree()->dir_from_name(0, "bob-only"), 1);
    EXPECT_FALSE(file_exists(data_file("ann@example.com.bin")));
}

TEST_F(model_signin_test, a_user_name_with_a_path_separator_keeps_its_files_in_the_data_folder) {
    store.add_user("../x", "pw");
    ASSERT_EQ(sign_in("../x", "pw"), "");
    m->tree()->add_folder(0, "docs");
    m->save();
    pump();
    // The slash in the name is written as %2F, so "../x" is one file name and does not lead to the
    // folder above.
    EXPECT_TRUE(file_exists(data_file("..%2Fx.bin")));
    EXPECT_FALSE(file_exists(dir.path() + "/../x.bin"));
    sign_out();
    // The sign-out must build the same escaped name as the save did, or the file would stay
    // behind.
    EXPECT_FALSE(file_exists(data_file("..%2Fx.bin")));
}

TEST_F(model_signin_test, sign_out_clears_the_password_of_the_e_mail_and_the_snapshot_of_its_file_name) {
    store.add_user("o'neil@example.com", "pw");
    ASSERT_EQ(sign_in("o'neil@example.com", "pw", true), "");
    m->tree()->add_folder(0, "docs");
    m->save();
    pump();
    // The quote becomes %27 while the @ stays, so for this user the e-mail and the file name
    // differ.
    ASSERT_TRUE(file_exists(data_file("o%27neil@example.com.bin")));
    sign_out();
    ASSERT_EQ(os->clear_cache_calls.size(), 1u);
    // The password is kept under the plain e-mail and the snapshot under the escaped name, so the
    // clearing gets both. With one used for the other, the password or the file would outlive the
    // sign-out.
    EXPECT_EQ(os->clear_cache_calls[0].email, "o'neil@example.com");
    EXPECT_EQ(os->clear_cache_calls[0].snapshot_name, "o%27neil@example.com");
    EXPECT_EQ(os->passwords.count("o'neil@example.com"), 0u);
    EXPECT_FALSE(file_exists(data_file("o%27neil@example.com.bin")));
}

}  // namespace
}  // namespace qv::test
