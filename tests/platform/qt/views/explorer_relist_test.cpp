// The explorer at a later start, over the tree its last run saved, while the
// sign-in's listing of the store is held: what the user opens, selects or
// clicks before that listing lands is still so once it has landed (and after
// Cancel All, which lists every shown folder again), and every open folder
// then shows the store's rows. The model tester watches every relist.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "explorer_over_services.h"

namespace qv::test {
namespace {

class explorer_relist_test : public explorer_over_services {
protected:
    void TearDown() override {
        watch.reset();
        explorer_over_services::TearDown();
    }
    // A first start lists the objects and ends; another client puts
    // `elsewhere` on the store; the next start signs in over the tree it
    // saved with the store's listing answers held, and shows the explorer
    // over the remembered rows.
    void start_again_with_listing_held(const std::vector<std::string>& objects,
                                       const std::vector<std::string>& elsewhere = {}) {
        for (const auto& name : objects) stack.store.put(services_stack::user, name, "content of " + name);
        ASSERT_TRUE(stack.sign_in(true));
        ASSERT_TRUE(stack.close_services());
        for (const auto& name : elsewhere) stack.store.put(services_stack::user, name, "from elsewhere");
        stack.start_services();
        sign_in_with_listing_held(true);
        show_over_root();
        ASSERT_TRUE(until([&] { return stack.os->pending_count() > 0 && !rows("").empty(); }));
        watch = std::make_unique<model_rules_watch>(&model());
    }
    // The held listing answers go out, and every answer after them.
    void land_listing() {
        stack.store.modes.erase("list");
        stack.os->release_all();
        ASSERT_TRUE(settle());
    }
    bool expanded(const std::string& path) { return explorer->tree()->isExpanded(node(path)); }
    void expand(const std::string& path) {
        ASSERT_TRUE(node(path).isValid()) << path;
        explorer->tree()->expand(node(path));
        ASSERT_TRUE(until([&] { return cookie_of(model().index(0, 0, node(path))).has_value(); })) << path;
    }
    // Every folder in `paths` is open and shows what the store lists under it.
    void expect_open(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            EXPECT_TRUE(expanded(path)) << path;
            EXPECT_EQ(rows(path), listed(path)) << path;
        }
    }
    void expect_rules_kept() { EXPECT_EQ(watch->failures(), 0) << watch->first_failure(); }
    // A mouse event on the name of the row, as the tree's viewport gets it.
    void mouse(QEvent::Type type, const QModelIndex& row) {
        const QPoint at = explorer->tree()->visualRect(row).center();
        QMouseEvent event(type, at, explorer->tree()->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(explorer->tree()->viewport(), &event);
    }

    std::unique_ptr<model_rules_watch> watch;
};

TEST_F(explorer_relist_test, folders_opened_before_the_sign_in_listing_stay_open_with_their_rows) {
    start_again_with_listing_held({"A/a1.txt", "A/sub/s1.txt", "B/b1.txt", "C/c1.txt", "top.txt"});
    expand("A");
    expand("A/sub");
    expand("B");
    land_listing();
    expect_open({"A", "A/sub", "B"});
    EXPECT_FALSE(expanded("C"));
    expect_rules_kept();
}

TEST_F(explorer_relist_test, another_clients_file_and_folder_come_with_the_listing_into_the_open_folder) {
    start_again_with_listing_held({"A/a1.txt", "A/a3.txt", "top.txt"}, {"A/a2.txt", "AA/x.txt"});
    expand("A");
    EXPECT_EQ(rows("A"), (std::set<std::string>{"a1.txt", "a3.txt"}));
    land_listing();
    expect_open({"A"});
    EXPECT_EQ(rows(""), (std::set<std::string>{"A", "AA", "top.txt"}));
    EXPECT_EQ(rows("A"), (std::set<std::string>{"a1.txt", "a2.txt", "a3.txt"}));
    expect_rules_kept();
}

TEST_F(explorer_relist_test, a_folder_collapsed_and_expanded_again_or_closed_before_the_listing) {
    start_again_with_listing_held({"A/a1.txt", "B/b1.txt", "C/c1.txt"});
    expand("A");
    explorer->tree()->collapse(node("A"));
    expand("A");
    expand("B");
    explorer->tree()->collapse(node("B"));
    land_listing();
    expect_open({"A"});
    EXPECT_FALSE(expanded("B"));
    EXPECT_FALSE(expanded("C"));
    expect_rules_kept();
}

TEST_F(explorer_relist_test, the_selection_made_before_the_listing_survives_it) {
    start_again_with_listing_held({"A/a1.txt", "A/a2.txt", "b.txt", "c.txt"});
    expand("A");
    auto& selection = *explorer->tree()->selectionModel();
    selection.select(node("c.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(row_named(node("A"), "a2.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.setCurrentIndex(node("c.txt"), QItemSelectionModel::NoUpdate);
    land_listing();
    EXPECT_TRUE(selection.isSelected(node("c.txt")));
    EXPECT_TRUE(selection.isSelected(row_named(node("A"), "a2.txt")));
    EXPECT_FALSE(selection.isSelected(node("b.txt")));
    EXPECT_EQ(selection.currentIndex(), node("c.txt"));
    // The viewmodels agree: the actions act on these rows.
    EXPECT_EQ(root_vm->selected_file_count(), 1);
    EXPECT_EQ(explorer->folder_views().at(cookie_of(node("A"))->folder_id())->folder_viewmodel()->selected_file_count(),
              1);
    expect_rules_kept();
}

// The two clicks of a double-click on a folder row, the sign-in listing
// landing between them: the folder opens.
TEST_F(explorer_relist_test, a_double_click_across_the_listing_opens_its_folder) {
    start_again_with_listing_held({"A/a1.txt", "top.txt"});
    mouse(QEvent::MouseButtonPress, node("A"));
    mouse(QEvent::MouseButtonRelease, node("A"));
    land_listing();
    mouse(QEvent::MouseButtonDblClick, node("A"));
    mouse(QEvent::MouseButtonRelease, node("A"));
    ASSERT_TRUE(settle());
    expect_open({"A"});
    expect_rules_kept();
}

TEST_F(explorer_relist_test, cancel_all_leaves_the_open_folders_open) {
    start_again_with_listing_held({"A/a1.txt", "A/sub/s1.txt", "top.txt"});
    land_listing();
    expand("A");
    expand("A/sub");
    std::atomic<bool> done{false};
    stack.services->cancel_networkoperations([&done](unsigned long) { done = true; });
    ASSERT_TRUE(until([&] { return done.load(); }));
    ASSERT_TRUE(settle());
    expect_open({"A", "A/sub"});
    expect_rules_kept();
}

}  // namespace
}  // namespace qv::test
