// The file explorer over the program's own folder viewmodels and a real
// services facade on the test kit's object store: what the rows show after
// edits, compared with what the store lists.
#include <QMainWindow>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <set>

#include "explorer_over_services.h"
#include "support/recording_views.h"

namespace qv::test {
namespace {

class explorer_store_test : public explorer_over_services {
protected:
    void expand(const std::string& path) {
        const QModelIndex at = node(path);
        ASSERT_TRUE(at.isValid()) << path;
        explorer->tree()->expand(at);
        ASSERT_TRUE(settle());
    }
    // Selects the folder's row, asks the explorer to rename it and submits the form.
    void rename(const std::string& path, const std::string& name) {
        const QModelIndex at = node(path);
        ASSERT_TRUE(at.isValid()) << path;
        auto& selection = *explorer->tree()->selectionModel();
        selection.clearSelection();
        selection.select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const size_t opened = dialogs.size();
        explorer->rename();
        ASSERT_EQ(dialogs.size(), opened + 1);
        auto form_view = std::make_shared<recording_form_view>();
        auto form = std::make_shared<recording_form>();
        dialogs.back()->on_load(form_view, form);
        form->values[3] = name;
        dialogs.back()->action(1);
        ASSERT_TRUE(until([&] { return form->closed || !form->message.empty(); }));
        ASSERT_TRUE(form->closed) << form->message;
        ASSERT_TRUE(settle());
        selection.clearSelection();
    }
};

TEST_F(explorer_store_test, a_folder_renamed_back_to_its_name_shows_every_file_at_every_level) {
    open({"A/a1.txt", "A/a2.txt", "A/sub/s1.txt", "A/sub/s2.txt", "top.txt"});
    expand("A");
    expand("A/sub");
    ASSERT_EQ(rows("A/sub"), listed("A/sub"));

    rename("A", "B");
    rename("B", "A");

    EXPECT_EQ(rows(""), (std::set<std::string>{"A", "top.txt"}));
    expand("A");
    EXPECT_EQ(rows("A"), listed("A"));
    EXPECT_EQ(rows("A"), (std::set<std::string>{"sub", "a1.txt", "a2.txt"}));
    expand("A/sub");
    EXPECT_EQ(rows("A/sub"), listed("A/sub"));
    EXPECT_EQ(rows("A/sub"), (std::set<std::string>{"s1.txt", "s2.txt"}));
}

TEST_F(explorer_store_test, a_folder_renamed_onto_a_name_an_earlier_rename_freed_shows_its_own_files) {
    open({"trip/t1.jpg", "trip/day/d1.jpg", "Music/m1.mp3", "Music/m2.mp3", "Music/live/l1.mp3"});
    expand("trip");
    expand("trip/day");

    rename("trip", "trip2");
    rename("Music", "trip");

    EXPECT_EQ(rows(""), (std::set<std::string>{"trip", "trip2"}));
    expand("trip");
    EXPECT_EQ(rows("trip"), listed("trip"));
    EXPECT_EQ(rows("trip"), (std::set<std::string>{"live", "m1.mp3", "m2.mp3"}));
    expand("trip/live");
    EXPECT_EQ(rows("trip/live"), listed("trip/live"));
    expand("trip2");
    EXPECT_EQ(rows("trip2"), listed("trip2"));
}

// A fresh sign-in shows the explorer over an empty tree while its listing
// runs: the root keeps its waiting row until that listing is merged, and an
// empty storage then shows no row at all.
class root_while_signing_in : public explorer_over_services {
protected:
    // Signs in with the store's listing replies held and shows the explorer.
    void open_while_listing(const std::vector<std::string>& objects) {
        for (const auto& name : objects) stack.store.put(services_stack::user, name, "content of " + name);
        sign_in_with_listing_held(false);
        show_over_root();
    }
    QStringList root_rows() { return texts(root_row()); }
    // "Please wait..." while the listing is held, then `shown`.
    void waits_then_shows(const QStringList& shown) {
        ASSERT_TRUE(until([&] { return stack.os->pending_count() > 0; }));  // the listing asked, unanswered
        for (int i = 0; i < 3; ++i) pump_gui_once();
        EXPECT_EQ(root_rows(), QStringList{"Please wait..."});

        stack.store.modes.erase("list");
        stack.os->release_all();
        ASSERT_TRUE(until([&] { return root_rows() == shown; })) << root_rows().join(",").toStdString();
        ASSERT_TRUE(settle());
        EXPECT_EQ(root_rows(), shown);
    }
};

TEST_F(root_while_signing_in, the_root_says_it_is_loading_until_the_listing_is_merged) {
    open_while_listing({"docs/b.txt", "a.txt"});
    waits_then_shows({"docs", "a.txt"});
}

TEST_F(root_while_signing_in, a_storage_that_really_is_empty_then_shows_no_row) {
    open_while_listing({});
    waits_then_shows({});
}

}  // namespace
}  // namespace qv::test
