// The lists an upload of dropped or chosen local files and folders sends,
// built on temporary folders.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "platform/qt/views/upload_lists.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

using names = std::vector<std::string>;

// Tests build real files, folders and links below one temporary folder and hand absolute paths
// from at() to make_upload_lists. Expected bases are written as root() plus a suffix.
class upload_lists_test : public ::testing::Test {
protected:
    // The temporary folder's canonical path (it may itself lie behind a link).
    std::string root() const { return QDir(QString::fromStdString(dir.path())).canonicalPath().toStdString(); }
    QString at(const std::string& relative) const { return QString::fromStdString(root() + "/" + relative); }
    // Makes the missing parent folders first, because QFile::open does not create them. A failed
    // ASSERT in this helper ends the helper but not the calling test.
    void make_file(const std::string& relative, const char* content = "x") {
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        QFile f(at(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void make_folder(const std::string& relative) { ASSERT_TRUE(QDir().mkpath(at(relative))); }
    // The link's own parent folder must exist already, so the tests make a file in that folder
    // before they link. QFile::link takes the target first and the name of the new link second.
    void make_link(const std::string& relative, const QString& target) {
        ASSERT_TRUE(QFile::link(target, at(relative)));
    }

    temp_dir dir;
};

TEST_F(upload_lists_test, a_dropped_folder_uploads_with_its_own_name_below_its_parent) {
    make_file("a/Photos/2019/x.jpg");
    upload_lists lists = make_upload_lists({at("a/Photos")});
    // The base is the parent of the dropped folder, so base plus "/Photos/2019/x.jpg" leads back
    // to the local file.
    EXPECT_EQ(lists.base, root() + "/a");
    EXPECT_EQ(lists.files, (names{"Photos/2019/x.jpg"}));
    EXPECT_EQ(lists.folders, (names{"Photos", "Photos/2019"}));
}

TEST_F(upload_lists_test, dropped_files_of_one_folder_upload_by_their_names) {
    make_file("a/x.jpg");
    make_file("a/y.jpg");
    // The paths go in as y, x and the names are expected as x, y: the result is sorted and does
    // not follow the drop order.
    upload_lists lists = make_upload_lists({at("a/y.jpg"), at("a/x.jpg")});
    EXPECT_EQ(lists.base, root() + "/a");
    EXPECT_EQ(lists.files, (names{"x.jpg", "y.jpg"}));
    // The common folder is the base itself, so there is no folder to list.
    EXPECT_TRUE(lists.folders.empty());
}

TEST_F(upload_lists_test, a_link_that_leads_out_of_the_chosen_folder_is_left_out) {
    make_file("home/Documents/tax.pdf", "private");
    make_file("home/Photos/cat.jpg");
    make_folder("home/Documents/Letters");
    // One link leads to a file and one to a folder, both in a sibling of the chosen folder.
    // Neither the links' own names nor what they lead to may show up in the lists.
    make_link("home/Photos/tax.pdf", at("home/Documents/tax.pdf"));
    make_link("home/Photos/letters", at("home/Documents/Letters"));
    make_link("home/Photos/again.jpg", at("home/Photos/cat.jpg"));  // inside: the same file once

    upload_lists lists = make_upload_lists({at("home/Photos")});
    EXPECT_EQ(lists.base, root() + "/home");
    EXPECT_EQ(lists.files, (names{"Photos/cat.jpg"}));
    EXPECT_EQ(lists.folders, (names{"Photos"}));
}

TEST_F(upload_lists_test, a_sibling_whose_name_begins_with_the_folders_name_is_not_part_of_it) {
    make_file("a/Photos/in.jpg");
    make_file("a/Photos-private/secret.jpg");
    make_file("a/Photos2/other.jpg");
    // The target's path begins with the same characters as the chosen folder's, ".../a/Photos". A
    // prefix check that does not ask for a slash after the folder name would take it as inside.
    make_link("a/Photos/look", at("a/Photos-private/secret.jpg"));
    make_link("a/Photos/look2", at("a/Photos2"));

    upload_lists lists = make_upload_lists({at("a/Photos")});
    EXPECT_EQ(lists.files, (names{"Photos/in.jpg"}));
    EXPECT_EQ(lists.folders, (names{"Photos"}));
}

TEST_F(upload_lists_test, items_from_several_folders_take_their_longest_common_folder_as_base) {
    make_file("a/b/F/f.txt");
    make_file("a/c/x.jpg");
    make_file("a/c/d/y.jpg");
    upload_lists lists = make_upload_lists({at("a/b/F"), at("a/c/x.jpg"), at("a/c/d/y.jpg")});
    EXPECT_EQ(lists.base, root() + "/a");
    // Whole relative paths are compared, so "c/d/y.jpg" comes before "c/x.jpg" although it lies
    // deeper.
    EXPECT_EQ(lists.files, (names{"b/F/f.txt", "c/d/y.jpg", "c/x.jpg"}));
    // Every listed folder's parent is listed before it.
    EXPECT_EQ(lists.folders, (names{"b", "b/F", "c", "c/d"}));

    // A look-alike prefix is no common folder: /a/ab and /a/abc share /a.
    make_file("a/ab/1.txt");
    make_file("a/abc/2.txt");
    lists = make_upload_lists({at("a/ab/1.txt"), at("a/abc/2.txt")});
    EXPECT_EQ(lists.base, root() + "/a");
    EXPECT_EQ(lists.files, (names{"ab/1.txt", "abc/2.txt"}));
}

TEST_F(upload_lists_test, hidden_entries_are_neither_listed_nor_entered) {
    make_file("a/P/.secret");
    // "config" has no leading dot itself, so it stays out only if the hidden folder above it is
    // not entered.
    make_file("a/P/.git/config");
    make_file("a/P/visible.txt");
    // No file name would mention this folder, so it has to appear in the folder list by itself.
    make_folder("a/P/empty");
    upload_lists lists = make_upload_lists({at("a/P")});
    EXPECT_EQ(lists.files, (names{"P/visible.txt"}));
    EXPECT_EQ(lists.folders, (names{"P", "P/empty"}));
}

TEST_F(upload_lists_test, missing_paths_give_nothing_and_the_root_folder_names_from_slash) {
    EXPECT_TRUE(make_upload_lists({at("gone"), QString()}).empty());
    EXPECT_EQ(make_upload_lists({at("gone")}).base, "");
    // The root is "/" and not an empty string, which stands for no common folder at all, as with
    // the empty list below.
    EXPECT_EQ(common_folder({"/a/b", "/c"}), "/");
    // A folder can be the common folder of itself and its child, which would give "/a/b" for the
    // first two. "/a/bc" shares only letters with it, so the answer moves up to "/a".
    EXPECT_EQ(common_folder({"/a/b/c", "/a/b", "/a/bc"}), "/a");
    EXPECT_EQ(common_folder({}), "");
}

}  // namespace
}  // namespace qv::test
