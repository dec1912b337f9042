// The explorer's item model keeps Qt's rules while the program's own folder
// viewmodels and a real services facade on the fake store change its rows:
// QAbstractItemModelTester watches every signal (it reads the model in each
// begin and end of an insert or removal) and must find nothing, through
// uploads, renames, batch deletes and a run of random edits of an expanded tree.
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "explorer_over_services.h"

namespace qv::test {
namespace {

// Sends edits through the services facade while the explorer is shown, then checks the rows left
// in the item model and the rule failures the tester counted. Each test opens a tree, expands
// folders and only then calls watch(), so the tester sees the edits and not the first filling.
// Answers arrive later, so until() or settle() must run before rows are compared. Rows are looked
// up by name or walked afresh, because edits move them.
class explorer_model_rules_test : public explorer_over_services {
protected:
    // The tester watches the explorer's model, so it goes before the base class lets go of the
    // explorer.
    void TearDown() override {
        tester.reset();
        explorer_over_services::TearDown();
    }
    void watch() { tester = std::make_unique<model_rules_watch>(&model()); }

    // An invalid `under` means the root: if "Album" is missing, a lookup below it searches the top
    // level instead.
    QModelIndex row(const QString& name, QModelIndex under = {}) {
        return row_named(under.isValid() ? under : root_row(), name);
    }
    // The row must have a cookie; a placeholder has none to read.
    int file_id(const QModelIndex& at) { return cookie_of(at)->file_id(); }
    int folder_id(const QModelIndex& at) { return cookie_of(at)->folder_id(); }
    void expand(const QModelIndex& at) {
        ASSERT_TRUE(at.isValid());
        explorer->tree()->expand(at);
        ASSERT_TRUE(settle());
    }
    std::string local_file(const std::string& name) {
        const std::string path = stack.dir.file(name);
        // The temporary stream is closed at the end of this statement, so the content is written
        // before the path is handed on.
        std::ofstream(path) << "content of " << name;
        return path;
    }
    void upload(int folder, const std::string& name) {
        stack.services->file_upload(folder, name, local_file(name), {});
    }
    // Sorts its own copy. The order is by character code, so capitals come first: "Zeta" before
    // "m.txt".
    static QStringList sorted(QStringList names) {
        names.sort();
        return names;
    }
    void expect_no_failures() { EXPECT_EQ(tester->failures(), 0) << tester->first_failure(); }

    std::unique_ptr<model_rules_watch> tester;
};

TEST_F(explorer_model_rules_test, an_upload_into_the_root_and_into_an_expanded_folder) {
    // The names leave gaps, so c.txt and a2.jpg each fall between two existing names.
    open({"b.txt", "d.txt", "Album/a1.jpg", "Album/a3.jpg"});
    expand(row("Album"));
    watch();

    upload(0, "c.txt");
    upload(folder_id(row("Album")), "a2.jpg");
    ASSERT_TRUE(until([&] { return row("c.txt").isValid() && row("a2.jpg", row("Album")).isValid(); }));
    // Lets late answers run too, so that a rule broken after the rows appeared is still counted.
    ASSERT_TRUE(settle());
    EXPECT_EQ(sorted(texts(row("Album"))), (QStringList{"a1.jpg", "a2.jpg", "a3.jpg"}));
    expect_no_failures();
}

TEST_F(explorer_model_rules_test, a_file_and_a_folder_renamed) {
    open({"a.txt", "m.txt", "Beta/x.txt", "Zeta/y.txt"});
    expand(row("Beta"));
    watch();

    stack.services->file_rename(file_id(row("a.txt")), "z.txt", [](file_rename_result) {});
    ASSERT_TRUE(until([&] { return row("z.txt").isValid(); }));
    stack.services->folder_rename(folder_id(row("Beta")), "Alpha", [](folder_rename_result) {});
    // Waits for both halves, the new name shown and the old one gone, whichever comes first.
    ASSERT_TRUE(until([&] { return row("Alpha").isValid() && !row("Beta").isValid(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(sorted(texts(root_row())), (QStringList{"Alpha", "Zeta", "m.txt", "z.txt"}));
    expect_no_failures();
}

TEST_F(explorer_model_rules_test, a_batch_delete_of_files_and_folders_apart_and_side_by_side) {
    open({"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "A/a.txt", "B/b.txt", "C/c.txt"});
    expand(row("A"));
    expand(row("C"));
    watch();

    stack.services->schedule_batch_delete({folder_id(row("A")), folder_id(row("B"))},
                                          {file_id(row("f1.txt")), file_id(row("f2.txt")), file_id(row("f4.txt"))});
    // Eight top-level rows less two folders and three files leave three.
    ASSERT_TRUE(until([&] { return model().rowCount(root_row()) == 3; }));
    ASSERT_TRUE(settle());
    // Compared unsorted, so the order of the remaining rows counts as well.
    EXPECT_EQ(texts(root_row()), (QStringList{"C", "f3.txt", "f5.txt"}));
    EXPECT_EQ(texts(row("C")), QStringList{"c.txt"});
    expect_no_failures();
}

// Uploads, renames, deletes and new folders at random places of a tree whose
// every folder is expanded; the tree must end as the store lists it.
TEST_F(explorer_model_rules_test, a_run_of_random_edits_of_an_expanded_tree) {
    open({"r1.txt", "r2.txt", "P/p1.txt", "P/p2.txt", "P/Q/q1.txt", "S/s1.txt"});
    expand(row("P"));
    // Q is a row under P, so P has to be expanded and listed before this lookup.
    expand(row("Q", row("P")));
    expand(row("S"));
    watch();

    // A fixed seed repeats the same draws on each run, which makes a reported step number useful.
    std::mt19937 random(1500);
    int made = 0;
    for (int step = 0; step < 120; ++step) {
        // The shown rows with a cookie, at every level.
        std::vector<QModelIndex> folders{root_row()}, files;
        // `folders` grows while it is walked, which reaches nested folders level by level.
        // Indexing stays valid when push_back moves the vector's storage; iterators would not.
        for (size_t k = 0; k < folders.size(); ++k)
            for (int i = 0; i < model().rowCount(folders[k]); ++i) {
                const QModelIndex at = model().index(i, 0, folders[k]);
                if (!cookie_of(at)) continue;
                (cookie_of(at)->is_file() ? files : folders).push_back(at);
            }
        const QModelIndex folder = folders[random() % folders.size()];
        // 0 and 1 upload, 2 renames, 3 deletes files, 4 may delete a folder and 5 creates one. A
        // case whose condition fails also creates a folder.
        const int what = static_cast<int>(random() % 6);
        // The counter rises on each step, used or not, so no name comes twice: n1000, n1001 and so
        // on.
        const std::string name = "n" + std::to_string(1000 + made++);
        if (what <= 1) {
            upload(folder_id(folder), name + ".txt");
        } else if (what == 2 && !files.empty()) {
            stack.services->file_rename(file_id(files[random() % files.size()]), name + ".txt",
                                        [](file_rename_result) {});
        } else if (what == 3 && !files.empty()) {
            std::vector<int> gone;
            for (const QModelIndex& at : files)
                if (random() % 3 == 0) gone.push_back(file_id(at));
            stack.services->schedule_batch_delete({}, gone);
        } else if (what == 4 && folders.size() > 2 && random() % 3 == 0) {
            // Skips the root at position 0: with four folders the draw gives 1 to 3.
            stack.services->schedule_batch_delete({folder_id(folders[1 + random() % (folders.size() - 1)])}, {});
        } else {
            stack.services->folder_create(folder_id(folder), "F" + name, [](folder_create_result) {});
        }
        ASSERT_TRUE(settle()) << "step " << step;
        if (random() % 4 == 0)
            for (const QModelIndex& at : folders) explorer->tree()->expand(at);
    }
    ASSERT_TRUE(settle());
    expect_no_failures();

    // The root's rows are the store's top level.
    std::set<std::string> listed, shown;
    // Store names are full paths: "P/Q/q1.txt" is cut to "P", while "r1.txt" has no slash and
    // stays whole. The set folds repeats.
    for (const auto& entry : stack.store.containers.at(services_stack::user)) listed.insert(entry.first.substr(0, entry.first.find('/')));
    for (const QString& name : texts(root_row())) shown.insert(name.toStdString());
    EXPECT_EQ(shown, listed);
}

}  // namespace
}  // namespace qv::test
