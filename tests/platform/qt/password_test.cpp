/*
 * Checks how saved passwords move between the credential store and the older clear-text file
 * xtra.bin, and what clearing an account removes. The helpers turn the callback-style calls of
 * qt_os_io into plain blocking ones. Each test sets up the store and the folder directly, acts
 * through io_, and then looks at both again, so a correct return value alone does not pass. The
 * fixture gives every test a new folder and an empty store.
 */
#include <QFileInfo>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "os_io_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class password_test : public os_io_fixture {
protected:
    bool write_password(const std::string& key, const std::string& password) {
        return await_bool([&](auto r) { io_->file_write_password(key, password, r); });
    }
    std::string read_password(const std::string& key) {
        return await_string([&](auto r) { io_->file_read_password(key, r); });
    }
    bool clear_cache(const std::string& email, const std::string& snapshot_name) {
        return await_bool([&](auto r) { io_->file_clear_cache(email, snapshot_name, r); });
    }
    // Looks at the disk itself, because reading the password through io_ could move the file away.
    bool legacy_exists() { return fs::exists(path("xtra.bin")); }
    void make_legacy(const std::string& content) { write_file(path("xtra.bin"), content); }
};

using entries = std::map<std::string, std::string>;

TEST_F(password_test, stores_replaces_and_forgets_through_an_empty_password) {
    // A key with no entry reads as an empty string.
    EXPECT_EQ(read_password("ann@example.com"), "");
    ASSERT_TRUE(write_password("ann@example.com", "first"));
    // Replaces the first password, with a space and a two-byte UTF-8 letter that must come back
    // unchanged.
    ASSERT_TRUE(write_password("ann@example.com", "s3cret w\xc3\xb6rd"));
    EXPECT_EQ(read_password("ann@example.com"), "s3cret w\xc3\xb6rd");
    EXPECT_TRUE(write_password("ann@example.com", ""));
    EXPECT_EQ(read_password("ann@example.com"), "");
    // Reading cannot tell an entry holding an empty password from no entry, so the store's
    // contents are compared as well.
    EXPECT_EQ(credentials_->entries(), entries{});
    EXPECT_TRUE(write_password("never-stored@example.com", ""));  // a missing entry counts as removed
}

TEST_F(password_test, legacy_file_is_read_once_then_moved_into_the_store) {
    make_legacy("old-password");
    EXPECT_EQ(read_password("ann@example.com"), "old-password");
    EXPECT_FALSE(legacy_exists());
    EXPECT_EQ(credentials_->entries(), (entries{{"ann@example.com", "old-password"}}));
    // The file is gone by now, so this answer can only come from the store.
    EXPECT_EQ(read_password("ann@example.com"), "old-password");

    make_legacy("");  // an empty legacy file is only removed
    EXPECT_EQ(read_password("bob@example.com"), "");
    EXPECT_FALSE(legacy_exists());
    EXPECT_EQ(credentials_->entries().count("bob@example.com"), 0u);

    make_legacy("stale");  // an entry wins over the file
    EXPECT_EQ(read_password("ann@example.com"), "old-password");
}

TEST_F(password_test, writing_a_password_removes_the_legacy_file) {
    make_legacy("plain text");
    EXPECT_TRUE(write_password("ann@example.com", "new"));
    EXPECT_FALSE(legacy_exists());
}

TEST_F(password_test, unavailable_store_fails_without_touching_the_legacy_file_but_forgetting_removes_it) {
    // Put in before the store goes away, so the empty read below comes from the store being
    // unavailable and not from a missing entry.
    credentials_->put("ann@example.com", "kept");
    credentials_->set_available(false);
    make_legacy("plain text");
    EXPECT_FALSE(write_password("ann@example.com", "new"));
    EXPECT_TRUE(legacy_exists());
    EXPECT_EQ(read_password("ann@example.com"), "");  // no automatic login offered
    EXPECT_TRUE(legacy_exists());

    // The user asked not to be remembered: the clear-text copy goes regardless.
    EXPECT_FALSE(write_password("ann@example.com", ""));
    EXPECT_FALSE(legacy_exists());
}

TEST_F(password_test, moving_the_legacy_password_into_an_unwilling_store_keeps_the_file) {
    // Refuses only to save; everything else behaves as in the in-memory store, so the failure
    // falls on the move itself.
    struct refusing_store : memory_credential_store {
        bool store(const std::string&, const std::string&) override { return false; }
    };
    credentials_ = std::make_shared<refusing_store>();
    // The fixture has already built io_ with the first store, so replacing credentials_ alone
    // would not reach it.
    io_ = std::make_unique<qt_os_io>(test_app(), dir_.path(), credentials_);
    make_legacy("old-password");
    EXPECT_EQ(read_password("ann@example.com"), "old-password");
    // The store took nothing, so the file is the only copy left and deleting it would lose the
    // password.
    EXPECT_TRUE(legacy_exists());
}

TEST_F(password_test, clearing_removes_the_account_state_and_only_its_password) {
    // The snapshot is named after the e-mail's file-name form; the password is kept under the e-mail.
    write_file(path("config.bin"), "c");
    write_file(path("o%27neil@example.com.bin"), "snapshot");
    write_file(path("bob@example.com.bin"), "other snapshot");
    fs::create_directories(path("cache/content/ab/cd"));
    write_file(path("cache/content/top.jpg"), "1");
    write_file(path("cache/content/ab/cd/deep.txt"), "2");
    make_legacy("plain");
    credentials_->put("o'neil@example.com", "a");
    // The snapshot's name is also a valid key here. If clearing used it for the password, it would
    // delete this entry and leave the one under the e-mail.
    credentials_->put("o%27neil@example.com", "another account's");
    credentials_->put("bob@example.com", "b");

    EXPECT_TRUE(clear_cache("o'neil@example.com", "o%27neil@example.com"));
    for (const char* gone : {"config.bin", "o%27neil@example.com.bin", "cache/content/top.jpg",
                             "cache/content/ab/cd/deep.txt", "xtra.bin"})
        EXPECT_FALSE(fs::exists(path(gone))) << gone;
    // Files at every depth of the cache go, but its folders stay.
    EXPECT_TRUE(fs::is_directory(path("cache/content/ab/cd")));
    EXPECT_TRUE(fs::exists(path("bob@example.com.bin")));
    EXPECT_EQ(credentials_->entries(),
              (entries{{"bob@example.com", "b"}, {"o%27neil@example.com", "another account's"}}));
}

TEST_F(password_test, clearing_without_a_content_cache_reports_whether_both_files_went) {
    write_file(path("config.bin"), "c");
    write_file(path("ann@example.com.bin"), "snapshot");
    // No cache/content folder exists in this test, and its absence must not count as a failure.
    EXPECT_TRUE(clear_cache("ann@example.com", "ann@example.com"));
    write_file(path("ann@example.com.bin"), "snapshot");  // config.bin is missing now
    // One missing file is enough for false, so the result does not mean that nothing was removed.
    EXPECT_FALSE(clear_cache("ann@example.com", "ann@example.com"));
    EXPECT_FALSE(fs::exists(path("ann@example.com.bin")));  // the rest is still removed
}

}  // namespace
}  // namespace qv::test
