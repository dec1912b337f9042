// Runs against the desktop session's real credential store, started by
// scripts/keyring-tests: ZELVO_KEYRING=live inside a bus session with an
// unlocked throwaway keyring, ZELVO_KEYRING=unreachable with no usable bus,
// ZELVO_KEYRING=silent with a keyring that holds its bus name but never
// answers. Elsewhere every case is skipped.
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/qt_os_io.h"
#include "qt_test_support.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using status = CredentialStore::lookup_status;

// getenv returns null for an unset variable, and a std::string must not be built from null, hence
// the fallback.
std::string keyring_mode() {
    const char* mode = std::getenv("ZELVO_KEYRING");
    return mode ? mode : "";
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would end
// only the helper and the test body would carry on.
#define REQUIRE_KEYRING(mode) \
    if (keyring_mode() != (mode)) GTEST_SKIP() << "needs ZELVO_KEYRING=" << (mode)

// The store is used the way the platform uses it: on a thread without an event loop.
template <typename Fn>
auto on_plain_thread(Fn fn) {
    // The worker assigns to an existing variable, so the result type must be
    // default-constructible. The join orders that write before the return, and no lock is needed.
    decltype(fn()) value{};
    std::thread worker([&] { value = fn(); });
    worker.join();
    return value;
}

TEST(live_keyring, stores_replaces_finds_and_removes_secrets_by_key) {
    REQUIRE_KEYRING("live");
    test_app();
    keychain_credential_store store("zelvo-test");
    const std::string key = "ann@example.com";
    // The explicit length of 11 bytes keeps what follows the embedded null; without it the string
    // would end after "wo", at 8 bytes. The secret also holds a two-byte UTF-8 character, so the
    // round trip covers both cases.
    const std::string secret = std::string("p\xc3\xa4ss wo\0rd", 11);
    EXPECT_TRUE(on_plain_thread([&] { return store.store(key, "first"); }));
    EXPECT_TRUE(on_plain_thread([&] { return store.store(key, secret); }));
    // A second key shows that removing the first leaves other entries alone, which the last lookup
    // checks.
    EXPECT_TRUE(on_plain_thread([&] { return store.store("bob@example.com", "other"); }));

    auto found = on_plain_thread([&] { return store.lookup(key); });
    EXPECT_EQ(found.status, status::found);
    EXPECT_EQ(found.secret, secret);

    EXPECT_TRUE(on_plain_thread([&] { return store.remove(key); }));
    EXPECT_EQ(on_plain_thread([&] { return store.lookup(key); }).status, status::not_found);
    EXPECT_TRUE(on_plain_thread([&] { return store.remove(key); }));  // already gone counts as removed
    EXPECT_EQ(on_plain_thread([&] { return store.lookup("bob@example.com"); }).secret, "other");
}

TEST(live_keyring, platform_moves_the_legacy_password_in_and_clearing_takes_it_out) {
    REQUIRE_KEYRING("live");
    temp_dir dir;
    qt_os_io io(test_app(), dir.path());
    // Both helpers turn a callback-style call into a blocking one, so that each step below
    // finishes before the next begins.
    auto read = [&](const std::string& key) {
        return await_result<lambda_string_result, std::string>([&](auto r) { io.file_read_password(key, r); });
    };
    auto write = [&](const std::string& key, const std::string& password) {
        return await_result<lambda_bool_result, bool>([&](auto r) { io.file_write_password(key, password, r); });
    };

    write_file(dir.file("xtra.bin"), "legacy secret");
    EXPECT_EQ(read("carol@example.com"), "legacy secret");
    EXPECT_FALSE(fs::exists(dir.file("xtra.bin")));
    // The legacy file is gone by now, so this second read can only succeed if the first one moved
    // the password into the store.
    EXPECT_EQ(read("carol@example.com"), "legacy secret");

    EXPECT_TRUE(write("carol@example.com", "changed"));
    EXPECT_EQ(read("carol@example.com"), "changed");
    write_file(dir.file("config.bin"), "user");
    write_file(dir.file("carol@example.com.bin"), "snapshot");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    EXPECT_TRUE((await_result<lambda_bool_result, bool>([&](auto r) { io.file_clear_cache("carol@example.com", "carol@example.com", r); })));
    EXPECT_EQ(read("carol@example.com"), "");
    // Stores a password again after the clearing, so that the empty write below has an entry to
    // take out.
    EXPECT_TRUE(write("carol@example.com", "again"));
    EXPECT_TRUE(write("carol@example.com", ""));
    EXPECT_EQ(read("carol@example.com"), "");
}

TEST(unavailable_keyring, fails_within_the_time_limit_and_never_falls_back_to_a_file) {
    if (keyring_mode() != "unreachable" && keyring_mode() != "silent")
        GTEST_SKIP() << "needs ZELVO_KEYRING=unreachable or silent";
    test_app();
    temp_dir dir;
    auto started = std::chrono::steady_clock::now();
    {
        // With a limit of 3 seconds, the three calls below should take about 9 seconds at worst,
        // well inside the bound of 30 for the whole test.
        keychain_credential_store store("zelvo-test", std::chrono::seconds(3));
        EXPECT_FALSE(on_plain_thread([&] { return store.store("ann@example.com", "secret"); }));
        EXPECT_EQ(on_plain_thread([&] { return store.lookup("ann@example.com"); }).status, status::unavailable);
        EXPECT_FALSE(on_plain_thread([&] { return store.remove("ann@example.com"); }));
    }
    {
        qt_os_io io(test_app(), dir.path());
        write_file(dir.file("xtra.bin"), "legacy secret");
        EXPECT_EQ((await_result<lambda_string_result, std::string>(
                      [&](auto r) { io.file_read_password("ann@example.com", r); })),
                  "");
        // A read that could not hand the password to the store must leave the legacy file in
        // place, or the only copy would be lost.
        EXPECT_TRUE(fs::exists(dir.file("xtra.bin")));
        EXPECT_FALSE((await_result<lambda_bool_result, bool>(
            [&](auto r) { io.file_write_password("ann@example.com", "", r); })));
        // The write reports failure because the store could not be reached, yet the legacy file is
        // still deleted, so a cleared password does not stay behind on disk.
        EXPECT_FALSE(fs::exists(dir.file("xtra.bin")));
        // The IO thread is not stuck behind the store.
        EXPECT_TRUE((await_result<lambda_bool_result, bool>(
            [&](auto r) { io.file_writeall(dir.file("after.txt"), {'x'}, r); })));
        // Removed so that the final check for an empty folder sees only files that nobody asked
        // for.
        fs::remove(dir.file("after.txt"));
    }
    // Measured after both scopes have closed, so the bound also covers the destructors, including
    // the join of the IO thread.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // Nothing but the test's own folder content may have appeared: no plain-text store.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace qv::test
