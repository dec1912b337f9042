// The file explorer over the real folder viewmodels and a real services
// facade on the fake store, driven as a user drives it: clicks on rows, the
// menu actions, expanding and collapsing folders. The tree's selection must
// be the viewmodels' at every step, the header must fit what the rows show,
// and a burst of changes must reach the tree as one change.
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "explorer_over_services.h"

namespace qv::test {
namespace {

class explorer_services_test : public explorer_over_services {
protected:
    QModelIndex row(const QString& name, QModelIndex under = {}) {
        return row_named(under.isValid() ? under : root_row(), name);
    }
    QItemSelectionModel& selection() { return *explorer->tree()->selectionModel(); }
    void click(const QModelIndex& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_TRUE(at.isValid());
        explorer->tree()->scrollTo(at);
        QTest::mouseClick(explorer->tree()->viewport(), Qt::LeftButton, modifiers,
                          explorer->tree()->visualRect(at).center());
    }
    // Sorted names, joined by commas.
    static std::string joined(QStringList names) {
        names.sort();
        return names.join(',').toStdString();
    }
    std::string shown_selected() {
        QStringList names;
        for (const QModelIndex& r : selection().selectedRows(0)) names.append(r.data().toString());
        return joined(names);
    }
    // The names the root viewmodel holds selected, read row by row as the tree shows them.
    std::string viewmodel_selected() {
        QStringList names;
        const QModelIndex root = root_row();
        int folders = 0;
        for (int i = 0; i < model().rowCount(root); ++i)
            if (!cookie_of(model().index(i, 0, root))->is_file()) ++folders;
        for (int i = 0; i < model().rowCount(root); ++i) {
            const bool file = i >= folders;
            if (root_vm->is_selected(file ? 1 : 0, file ? i - folders : i))
                names.append(model().index(i, 0, root).data().toString());
        }
        return joined(names);
    }
    bool stored(const std::string& name) { return stack.store.containers[services_stack::user].count(name) > 0; }
    int name_width() { return explorer->tree()->header()->sectionSize(0); }
};

// Rename clears the renamed row's selection in the viewmodel; the tree must
// drop it too, or a cancelled rename leaves a row shown selected that the
// actions no longer act on.
TEST_F(explorer_services_test, after_a_cancelled_rename_the_actions_act_on_the_rows_shown_selected) {
    open({"a.txt", "b.txt", "c.txt"});
    click(row("a.txt"));
    ASSERT_EQ(shown_selected(), "a.txt");
    ASSERT_EQ(viewmodel_selected(), "a.txt");

    explorer->rename();
    ASSERT_EQ(dialogs.size(), 1u);  // the rename form, cancelled
    EXPECT_EQ(shown_selected(), "");
    EXPECT_EQ(viewmodel_selected(), "");
    EXPECT_FALSE(explorer->action(file_explorer::act::del)->isEnabled());

    // The same row clicked again is selected again, and Rename opens its form again.
    click(row("a.txt"));
    EXPECT_EQ(viewmodel_selected(), "a.txt");
    explorer->rename();
    EXPECT_EQ(dialogs.size(), 2u);

    // Two rows shown selected after a cancelled rename: Delete deletes both.
    click(row("a.txt"));
    click(row("b.txt"), Qt::ControlModifier);
    EXPECT_EQ(shown_selected(), "a.txt,b.txt");
    EXPECT_EQ(viewmodel_selected(), "a.txt,b.txt");
    explorer->delete_selected();
    ASSERT_TRUE(until([&] { return !stored("a.txt") && !stored("b.txt"); }));
    settle();
    EXPECT_TRUE(stored("c.txt"));
    EXPECT_FALSE(row("a.txt").isValid());
    EXPECT_FALSE(row("b.txt").isValid());
    EXPECT_EQ(shown_selected(), viewmodel_selected());
}

TEST_F(explorer_services_test, the_name_column_fits_after_removals_and_collapses) {
    const std::string long_name = "a-long-file-name-that-makes-the-name-column-wide-enough-to-notice.txt";
    open({"b.txt", long_name, "Album/the-longest-name-of-them-all-inside-a-folder-expanded-first-and-then-collapsed-again.txt"});
    settle();
    const int with_long_name = name_width();

    explorer->tree()->expand(row("Album"));
    ASSERT_TRUE(until([&] { return row("the-longest-name-of-them-all-inside-a-folder-expanded-first-and-then-collapsed-again.txt",
                                       row("Album"))
                                .isValid(); }));
    settle();
    const int expanded = name_width();
    EXPECT_GT(expanded, with_long_name);

    explorer->tree()->collapse(row("Album"));
    settle();
    EXPECT_EQ(name_width(), with_long_name);

    click(row(QString::fromStdString(long_name)));
    explorer->delete_selected();
    ASSERT_TRUE(until([&] { return !row(QString::fromStdString(long_name)).isValid(); }));
    settle();
    EXPECT_LT(name_width(), with_long_name);
    // The detail column is still in the window.
    EXPECT_LE(name_width() + explorer->tree()->header()->sectionSize(1), explorer->tree()->viewport()->width());
}

// Deleting many files marks them all "deleting" in one notification: the
// tree hears of it as one change, not one per row.
TEST_F(explorer_services_test, a_burst_of_state_changes_reaches_the_tree_as_one_change) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("f" + std::to_string(1000 + i) + ".txt");
    open(names);
    settle();
    ASSERT_EQ(model().rowCount(root_row()), 300);
    int data_changes = 0;
    QObject counting;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, &counting, [&] { ++data_changes; });

    const QModelIndex root = root_row();
    selection().select(QItemSelection(model().index(0, 0, root), model().index(299, 1, root)),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(root_vm->selected_file_count(), 300);
    explorer->delete_selected();
    ASSERT_TRUE(until([&] { return model().rowCount(root_row()) == 0; }));
    EXPECT_LE(data_changes, 3);
    EXPECT_TRUE(stack.store.containers[services_stack::user].empty());
}

}  // namespace
}  // namespace qv::test
