// Under the usual umask, what the program writes for itself in its data
// folder (state files, the log, the content cache and its folders) is the
// user's alone from the moment it exists, while the files the user saves
// into a folder of their choosing get the usual permissions; and an existing
// folder made with the usual permissions is closed, links not followed.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include "os_io_fixture.h"
#include "platform/qt/file_copy.h"

namespace qv::test {
namespace {

// "0600" for each path below the fixture's folder.
class own_files_test : public os_io_fixture {
protected:
    // Maps each name to its mode as octal text, so one comparison shows every wrong path together.
    // Mode bits of 420 decimal become "0644"; a negative result from permissions_of() becomes
    // "missing", which lets a test also require that a file is absent.
    std::map<std::string, std::string> permissions(const std::vector<std::string>& names) const {
        std::map<std::string, std::string> found;
        for (const std::string& name : names) {
            const int bits = permissions_of(path(name));
            found[name] = bits < 0 ? "missing" : "0" + QByteArray::number(bits, 8).toStdString();
        }
        return found;
    }

    // Held for the whole of each test, since the modes of new files depend on the process's mask.
    // Under a mask such as 077 even plain file creation gives 0600, and the checks for private
    // files would prove nothing.
    usual_umask umask_;
};

// Goes through the different ways of writing one after another. Each await_bool() returns only
// once its result is in, so the modes are read after the work is done.
TEST_F(own_files_test, what_the_program_writes_in_its_data_folder_is_the_users_alone) {
    // Only the source for the copy below; its own mode is not checked.
    write_file(path("local.txt"), "a file the user uploads");
    EXPECT_TRUE(await_bool([&](auto r) { io_->file_writeall(path("error.log"), bytes_of("log"), r); }));
    EXPECT_TRUE(await_bool([&](auto r) { io_->file_writeall_safely(path("config.bin"), bytes_of("user"), r); }));
    EXPECT_TRUE(await_bool([&](auto r) {
        io_->file_write_safely_in_pieces(path("tree.bin"), [](piece_sink& out) { out.put(reinterpret_cast<const uint8_t*>("t"), 1); }, r);
    }));
    // Both levels are new, and both are expected at 0700, not just the last one.
    EXPECT_TRUE(await_bool([&](auto r) { io_->make_path(path("cache/content"), r); }));
    // Into a folder that is not there yet: the copy makes it.
    EXPECT_TRUE(await_bool([&](auto r) { io_->copy_file(path("local.txt"), path("other/content/0123abcd"), r); }));
    // config.bin.bak is listed to show that a first safe write leaves no backup behind.
    EXPECT_EQ(permissions({"error.log", "config.bin", "config.bin.bak", "tree.bin", "cache", "cache/content", "other",
                           "other/content", "other/content/0123abcd"}),
              (std::map<std::string, std::string>{{"error.log", "0600"},
                                                  {"config.bin", "0600"},
                                                  {"config.bin.bak", "missing"},
                                                  {"tree.bin", "0600"},
                                                  {"cache", "0700"},
                                                  {"cache/content", "0700"},
                                                  {"other", "0700"},
                                                  {"other/content", "0700"},
                                                  {"other/content/0123abcd", "0600"}}));
}

TEST_F(own_files_test, files_saved_to_a_chosen_folder_get_the_usual_permissions) {
    write_file(path("cached"), "content");
    // Starts non-empty so that the check for an empty list also proves the callback ran.
    std::vector<std::string> unwritten{"not told"};
    // Waits for all the queued work, follow-ups included, so the callback's reference to the local
    // list is used while that list still exists.
    run_to_completion([&] {
        // Names and sources pair up by position. The folders deep and deep/er are implied only by
        // the names, yet they too must come out at 0755.
        io_->file_copy_hierarchy(path("chosen"), {"top.txt", "deep/er/empty", "deep/two.txt"},
                                 {path("cached"), "", path("cached")},
                                 std::make_shared<lambda_strings_result>([&](std::vector<std::string> failed) { unwritten = failed; }));
    });
    EXPECT_TRUE(unwritten.empty());
    EXPECT_EQ(permissions({"chosen", "chosen/top.txt", "chosen/deep", "chosen/deep/er", "chosen/deep/er/empty",
                           "chosen/deep/two.txt"}),
              (std::map<std::string, std::string>{{"chosen", "0755"},
                                                  {"chosen/top.txt", "0644"},
                                                  {"chosen/deep", "0755"},
                                                  {"chosen/deep/er", "0755"},
                                                  {"chosen/deep/er/empty", "0644"},
                                                  {"chosen/deep/two.txt", "0644"}}));
}

// Closing is expected to drop the group and other bits and leave the owner's as they were: 0755
// becomes 0700, 0644 becomes 0600 and 0444 becomes 0400.
TEST_F(own_files_test, a_folder_made_open_is_closed_without_following_links) {
    // A separate folder, so the linked file lies outside the tree being closed.
    temp_dir elsewhere;
    write_file(elsewhere.file("outside"), "not the program's");
    // Sets 0644 explicitly, so the last check has a known mode to compare with.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(elsewhere.file("outside")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(make_folder_path(path("data/cache/content/opened/x")));
    write_file(path("data/config.bin"), "user");
    write_file(path("data/cache/content/0123"), "content");
    write_file(path("data/cache/content/opened/x/photo.jpg"), "copy");
    // Read-only even for its owner. This tells removing bits from setting a fixed 0600, which
    // would make the file writable.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(path("data/cache/content/opened/x/photo.jpg")),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Changing permissions through a link normally acts on its target, so a walk that followed
    // this one would alter the file outside.
    ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere.file("outside")), QString::fromStdString(path("data/link"))));
    EXPECT_TRUE(close_to_others(path("data")));
    EXPECT_EQ(permissions({"data", "data/config.bin", "data/cache", "data/cache/content", "data/cache/content/0123",
                           "data/cache/content/opened/x", "data/cache/content/opened/x/photo.jpg"}),
              (std::map<std::string, std::string>{{"data", "0700"},
                                                  {"data/config.bin", "0600"},
                                                  {"data/cache", "0700"},
                                                  {"data/cache/content", "0700"},
                                                  {"data/cache/content/0123", "0600"},
                                                  {"data/cache/content/opened/x", "0700"},
                                                  {"data/cache/content/opened/x/photo.jpg", "0400"}}));
    // Still 0644, so the link was passed over; 0600 here would mean it was followed.
    EXPECT_EQ(permissions_of(elsewhere.file("outside")), 0644);
}

}  // namespace
}  // namespace qv::test
