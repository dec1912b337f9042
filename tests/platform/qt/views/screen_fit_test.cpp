// Windows and dialogs on a small screen (the offscreen screen is 800 x 600):
// the main window and each dialog keep their sizes where the screen has
// room and are cut down to its available area otherwise, a dialog's form
// then scrolls to its last button; and the log viewer shows a large log in a
// read-only view that scrolls, within the screen.
#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/qt/forms/dialog.h"
#include "platform/qt/forms/screen_fit.h"
#include "platform/qt/views/view.h"
#include "qt_test_support.h"
#include "support/recording_viewmodel.h"
#include "support/recording_viewmodels.h"
#include "support/services_stack.h"
#include "ui/settings/viewlog_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

QRect screen_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

QAbstractButton* button_in(QWidget* parent, const char* text) {
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
}

// QRect::contains counts the edges as inside, so a window that fills the area exactly still fits.
bool fits(const QRect& outer, const QRect& area) { return area.contains(outer); }

// Width and height are bounded separately: 500 x 700 in an area of 800 x 573 keeps its width and
// loses only height, giving 500 x 573. The area's offset of 27 plays no part in the size.
TEST(bounded_size, keeps_the_size_where_the_screen_has_room) {
    struct size_case {
        QSize wanted;
        QRect available;
        QSize bounded;
    } cases[] = {
        {{500, 700}, {0, 0, 1920, 1050}, {500, 700}},
        {{1200, 700}, {0, 0, 1920, 1050}, {1200, 700}},
        {{500, 700}, {0, 27, 800, 573}, {500, 573}},
        {{1200, 700}, {0, 0, 800, 600}, {800, 600}},
        {{500, 700}, {}, {500, 700}},  // no screen known: as asked
    };
    for (const auto& c : cases) EXPECT_EQ(bounded_size(c.wanted, c.available), c.bounded) << c.available.width();
}

class screen_fit : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        test_app();
        // On a higher screen nothing would have to be cut, and the cases would pass without
        // putting the fit to work.
        ASSERT_LT(screen_area().height(), 700) << "these cases need a screen lower than the window";
    }
    // Dialogs a test left open are deleted here, while the services stack they were built on still
    // exists: members are destroyed only after TearDown. The loop walks a list of its own, which
    // the deletions do not change.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* left = qobject_cast<dialog*>(widget)) delete left;
    }
    services_stack stack{true};
};

TEST_F(screen_fit, the_main_window_fits_a_small_screen) {
    QMainWindow window;
    // The shell refers to the window and is declared after it, so the local pointer to the shell
    // is released first.
    auto shell = std::make_shared<view>(window, nullptr);
    window.show();
    // The window is measured twice, outside the explorer and again with it shown, because changing
    // the screen must neither widen it nor push it off the display.
    shell->leave_explorer();
    EXPECT_EQ(window.width(), 500);
    EXPECT_TRUE(fits(window.frameGeometry(), screen_area())) << window.height();
    auto root = std::make_shared<recording_folder_viewmodel>(0);
    auto other = std::make_shared<recording_viewmodel>();
    shell->show_explorer(root, root, other, other, other);
    EXPECT_EQ(window.width(), 500);
    EXPECT_TRUE(fits(window.frameGeometry(), screen_area())) << window.height();
    close_all_screens(*shell);
    // The references root keeps to its view and forms are dropped by hand, after the screens are
    // closed and before the locals go out of scope.
    root->view.reset();
    root->form_view.reset();
    root->form.reset();
    other->forget();
}

TEST_F(screen_fit, a_dialog_taller_than_the_screen_fits_it_and_scrolls_to_its_last_button) {
    account_user_profile profile;
    profile.name = "Ann Lee";
    auto edit = std::make_shared<edit_profile_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                         profile, true);
    dialog* shown = open_dialog(edit, nullptr);
    ASSERT_TRUE(pump_gui_until([&] { return shown->isVisible(); }));
    const QMargins margins = shown->layout()->contentsMargins();
    // A precondition, not the result: if the whole form fitted with the dialog's margins, the
    // checks below would say nothing about cutting and scrolling.
    ASSERT_GT(shown->form()->form_widget()->sizeHint().height() + margins.top() + margins.bottom(),
              screen_area().height())
        << "the form is taller than the screen";
    EXPECT_TRUE(fits(shown->frameGeometry(), screen_area()))
        << shown->frameGeometry().x() << "," << shown->frameGeometry().y() << " " << shown->frameGeometry().width()
        << "x" << shown->frameGeometry().height();

    QAbstractButton* cancel = button_in(shown, "Cancel");
    ASSERT_NE(cancel, nullptr);
    auto* area = shown->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // Scrolls the form just far enough to show the button. Its corner is then translated into the
    // dialog's coordinates, where the whole button has to lie inside the dialog's rectangle.
    area->ensureWidgetVisible(cancel);
    const QRect at(cancel->mapTo(shown, QPoint(0, 0)), cancel->size());
    EXPECT_TRUE(shown->rect().contains(at)) << "Cancel cannot be reached";
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "only the height is cut";
}

TEST_F(screen_fit, a_dialog_with_room_keeps_its_size) {
    // A single default field keeps the form small. The dialog may be larger than the form's size
    // hint, but not smaller, and needs no vertical scroll bar.
    auto about = std::make_shared<recording_viewmodel>(std::vector<Field>{Field{}});
    dialog* shown = open_dialog(about, nullptr);
    ASSERT_TRUE(pump_gui_until([&] { return shown->isVisible(); }));
    const QSize natural = shown->form()->form_widget()->sizeHint();
    EXPECT_GE(shown->width(), natural.width());
    EXPECT_GE(shown->height(), natural.height());
    EXPECT_FALSE(shown->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
    about->forget();
}

// Once shown where it goes, a window moves only as far as its frame leaves
// the screen, and not at all where it stays within it.
TEST_F(screen_fit, a_placed_window_moves_only_as_far_as_it_leaves_the_screen) {
    // QRect's right() and bottom() are the last pixels inside, hence the + 1 below. In an area of
    // 800 x 600 at 0,0 the second case starts at x = 799 - 99 = 700; a frame 300 wide would end at
    // 1000, so it moves to 800 - 300 = 500. The third starts at -40,550 and ends at 0,400,
    // corrected on both axes.
    const QRect area = screen_area();
    struct place_case {
        QPoint at;      // the frame's top left corner where it was placed
        QPoint fitted;  // and after the fit
    } cases[] = {
        {{100, 80}, {100, 80}},
        {{area.right() - 99, 80}, {area.right() + 1 - 300, 80}},
        {{-40, area.bottom() - 49}, {0, area.bottom() + 1 - 200}},
        {{60, -30}, {60, area.top()}},
    };
    for (const auto& c : cases) {
        QWidget window;
        // Ten less each way than the final size, so the fit has to resize the window as well as
        // place it.
        window.resize(300 - 10, 200 - 10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(c.at);
        pump_gui_once();
        // Read only after the window is shown and the move processed; before that there may be no
        // native window to ask for its margins.
        const QMargins frame = window.windowHandle()->frameMargins();
        // fit_window is given the size without the frame. Taking the margins off 300 x 200 makes
        // the outer size the same with any frame, which the expected positions rely on.
        fit_window(window, QSize(300, 200) - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
        pump_gui_once();
        EXPECT_EQ(window.frameGeometry().topLeft(), c.fitted) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(window.frameGeometry().size(), QSize(300, 200));
    }
}

TEST_F(screen_fit, the_log_viewer_shows_a_large_log_in_a_read_only_view_that_scrolls) {
    std::string log;
    // Grows to at least 1 MiB, about 14,500 lines. Each line carries its number, so a lost or
    // swapped line shows in the comparison, and single lines can be found by searching.
    for (int line = 0; log.size() < (1u << 20); ++line)
        log += "2026-12-16 21:40:13 info line " + std::to_string(line) + " of the log, as the program writes it\n";
    stack.services->platform().append_log(log);
    auto shell = std::make_shared<view>(*new QMainWindow, nullptr);  // for the clipboard; the window is left to the process
    auto viewer = std::make_shared<viewlog_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), shell);
    dialog* shown = open_dialog(viewer, nullptr);
    auto* text = shown->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    // The text arrives through the event loop after the dialog is opened, so it has to be waited
    // for.
    ASSERT_TRUE(pump_gui_until([&] { return !text->toPlainText().isEmpty(); }));

    // toPlainText gives the end of a block and a line break within one both as '\n', so the whole
    // log must match however its lines are grouped.
    EXPECT_EQ(text->toPlainText().toStdString(), log);
    EXPECT_TRUE(text->isReadOnly());
    for (QLabel* label : shown->findChildren<QLabel*>()) EXPECT_LT(label->text().size(), 100) << "the log is in no label";
    EXPECT_TRUE(fits(shown->frameGeometry(), screen_area())) << shown->height();
    // A scroll bar's maximum is 0 when everything fits, so a positive one means there is text
    // beyond the view.
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0) << "the view scrolls";
    EXPECT_FALSE(shown->findChild<QScrollArea*>()->verticalScrollBar()->isVisible()) << "only the log scrolls";

    // The document is given its lines a few to a block (its cost grows with
    // the blocks); to the user they stay lines: a copied selection has its
    // new lines, and the end of the log can be scrolled to.
    const int lines = static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    // At least eight lines to a block on average: some 14,500 lines may make about 1,800 blocks at
    // most.
    EXPECT_LE(text->document()->blockCount(), lines / 8) << lines << " lines";
    const size_t from = log.find("info line 3 "), to = log.find("info line 41 ");
    QTextCursor selection(text->document());
    selection.setPosition(static_cast<int>(from));
    // The first call moves cursor and anchor together; this one leaves the anchor behind, which
    // makes the selection.
    selection.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    text->setTextCursor(selection);
    text->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), log.substr(from, to - from));
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    pump_gui_once();
    // The point is in viewport coordinates, four pixels above the lower edge. Blocks count from 0,
    // so the last is blockCount() - 1, and the check also accepts the one before it.
    const QTextCursor bottom = text->cursorForPosition(QPoint(4, text->viewport()->height() - 4));
    EXPECT_GE(bottom.blockNumber(), text->document()->blockCount() - 2) << "the end of the log is reached";

    // Added after the viewer has read the log: the button must copy the log as it is at the click,
    // not the text on display. The clipboard is read without pumping, so the copy has to be done
    // when click() returns.
    stack.services->platform().append_log("after the opening\n");
    button_in(shown, "Copy to Clipboard")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), log + "after the opening\n");
}

}  // namespace
}  // namespace qv::test
