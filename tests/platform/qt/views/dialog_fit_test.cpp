// Windows and dialogs take the size their content asks for, whenever the
// content changes, up to the screen's available area with their frame; they
// scroll only where the screen is too small. Over the program's own dialogs,
// forms and viewmodels on a real services over the fake store.
//
// Headless the screen is 800 x 600 without a window manager; under X with
// one (scripts/screen-tests: 800 x 600 and 1400 x 900 with openbox) the
// frames count too, known only once the window manager has framed the
// window. The program's style sheet and font are installed, as it sizes its
// windows with them. ZELVO_SCREENSHOT_DIR receives a picture of the screen
// per case.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/qt/forms/dialog.h"
#include "platform/qt/forms/generic_formview.h"
#include "platform/qt/forms/screen_fit.h"
#include "platform/qt/views/view.h"
#include "on_screen.h"
#include "qt_test_support.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"
#include "ui/signin/main_screen_handoff.h"
#include "ui/signin/signin_viewmodel.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

std::vector<dialog*> shown_dialogs() {
    std::vector<dialog*> out;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<dialog*>(widget); d && d->isVisible()) out.push_back(d);
    return out;
}

// The dialog as its content asks: its form's size where the screen has room
// (no scroll bar then), otherwise the screen's room with only the height cut
// and a scroll bar to reach the rest; the frame inside the screen and every
// button within reach.
testing::AssertionResult fits_its_content(dialog& shown) {
    if (auto inside = inside_the_screen(shown); !inside) return inside;
    const QMargins margins = shown.layout()->contentsMargins();
    const QSize hint = shown.form()->form_widget()->sizeHint() +
                       QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = room_of(shown);
    auto* area = shown.findChild<QScrollArea*>();
    if (!area) return testing::AssertionFailure() << "no scroll area";
    const bool has_room = hint.width() <= room.width() && hint.height() <= room.height();
    if (has_room && shown.size() != hint)
        return testing::AssertionFailure() << "size " << shown.width() << "x" << shown.height() << ", content asks "
                                           << hint.width() << "x" << hint.height();
    if (has_room && area->verticalScrollBar()->isVisible())
        return testing::AssertionFailure() << "a vertical scroll bar with room on the screen";
    if (!has_room && shown.height() != room.height())
        return testing::AssertionFailure() << "height " << shown.height() << " where the screen has " << room.height();
    if (hint.width() <= room.width() && area->horizontalScrollBar()->isVisible())
        return testing::AssertionFailure() << "a horizontal scroll bar with room for the width";
    // Each button can be seen whole, scrolled to where the dialog is cut.
    QWidget* viewport = area->viewport();
    for (QAbstractButton* b : shown.findChildren<QAbstractButton*>()) {
        if (!has_room) area->ensureWidgetVisible(b, 0, 0);
        const QRect at(b->mapTo(viewport, QPoint(0, 0)), b->size());
        if (!viewport->rect().contains(at))
            return testing::AssertionFailure() << "\"" << b->text().toStdString() << "\" at " << text_of(at)
                                               << " outside the form's view " << text_of(viewport->rect());
    }
    return testing::AssertionSuccess();
}

class dialog_fit : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        // Sized as the program sizes them: its style sheet and font.
        ASSERT_TRUE(install_program_look());
        if (const std::string why = screen_tests_cannot_run(); !why.empty()) GTEST_SKIP() << why;
        account_user_profile& profile = stack.store.accounts[services_stack::user].profile;
        profile.name = "Ann Lee";
        profile.address = "Flat 4, 12 Long Street, Oldtown, OT1 2AB, Northshire, United Kingdom";
        profile.phone = "+44 20 7946 0018";
        profile.company = "Lee & Daughters Ltd";
        profile.forum_username = "annlee";
        stack.store.put(services_stack::user, "notes.txt", "hello");
        ASSERT_TRUE(stack.sign_in());
        shell = std::make_shared<view>(window, nullptr);
        bool listed = false;
        auto root = load_root_folder(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                     [&] { listed = true; });
        ASSERT_TRUE(pump_until([&] { return listed; }));
        show_main_screen(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, shell, root);
        window.show();
        explorer = std::dynamic_pointer_cast<file_explorer>(shell->top());
        ASSERT_TRUE(explorer);
        ASSERT_TRUE(pump_until([&] { return row("notes.txt").isValid(); }));
    }
    void TearDown() override {
        // A dismissed dialog tells its opener 10 ms later, and the opener
        // reaches the services: that runs before they go.
        for (dialog* left : shown_dialogs()) left->reject();
        pump_until([] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<dialog*>(widget)) return false;
            return true;
        });
        explorer.reset();
        if (shell) close_all_screens(*shell);
        shell.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* left = qobject_cast<dialog*>(widget)) delete left;
    }

    template <typename Done>
    bool pump_until(Done done) {
        return pump_all_until(*stack.os, done);
    }
    void pump_a_while() { pump_all_a_while(*stack.os); }
    QModelIndex row(const char* name) {
        QAbstractItemModel& model = *explorer->tree()->model();
        const QModelIndex root = model.index(0, 0);
        for (int i = 0; i < model.rowCount(root); ++i)
            if (model.index(i, 0, root).data().toString() == QString::fromUtf8(name)) return model.index(i, 0, root);
        return {};
    }

    // The dialog shown since `before`, once it is framed and its form bound.
    dialog* new_dialog(const std::vector<dialog*>& before = {}) {
        dialog* found = nullptr;
        pump_until([&] {
            for (dialog* d : shown_dialogs())
                if (std::find(before.begin(), before.end(), d) == before.end()) found = d;
            return found != nullptr;
        });
        if (found) {
            EXPECT_TRUE(wait_until_framed(*found));
            pump_a_while();
        }
        return found;
    }
    // Waits, with a bound, for the dialog to fit as it should, and says why not.
    testing::AssertionResult settles_to_its_content(dialog& shown) {
        pump_until([&] { return bool(fits_its_content(shown)); });
        return fits_its_content(shown);
    }
    // A picture of the whole screen, frames included, for a person to look at.
    void picture(const char* name) {
        const QString path = picture_path(name);
        if (path.isEmpty()) return;
        // What the windows show reaches the screen once they are exposed and
        // painted. The wait runs the event loop, where a dismissed dialog
        // may be deleted: each window is held weakly.
        std::vector<QPointer<QWidget>> tops;
        for (QWidget* top : QApplication::topLevelWidgets()) tops.emplace_back(top);
        for (const QPointer<QWidget>& top : tops)
            if (top && top->isVisible() && QTest::qWaitForWindowExposed(top, 2000) && top) top->repaint();
        QGuiApplication::sync();
        pump_a_while();
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    }

    services_stack stack;
    QMainWindow window;
    std::shared_ptr<view> shell;
    std::shared_ptr<file_explorer> explorer;
};

TEST_F(dialog_fit, the_profile_dialog_takes_the_size_of_the_loaded_profile) {
    explorer->open_profile();
    dialog* profile = new_dialog();
    ASSERT_NE(profile, nullptr);
    QLabel* address = nullptr;
    ASSERT_TRUE(pump_until([&] {
        for (QLabel* label : profile->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("Long Street"))) address = label;
        return address != nullptr;
    })) << "the profile is read";
    EXPECT_TRUE(settles_to_its_content(*profile));
    picture("profile");
}

TEST_F(dialog_fit, create_folder_and_rename_take_the_size_of_their_message) {
    struct message_case {
        const char* name;
        const char* typed;
        const char* button;
        const char* message;
    };
    for (const auto& c : {message_case{"create-folder", " .-! ", "Create",
                                       "Enter a name containing an alphanumeric character"},
                          message_case{"rename-file", "sub/notes.txt", "Rename", "A name cannot contain a slash (/)"}}) {
        SCOPED_TRACE(c.name);
        explorer->tree()->selectionModel()->clearSelection();
        if (std::string(c.name) == "rename-file") {
            explorer->tree()->selectionModel()->select(row("notes.txt"),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
            explorer->rename();
        } else {
            explorer->create_folder();
        }
        dialog* form = new_dialog();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(settles_to_its_content(*form)) << "opened";
        form->findChild<QLineEdit*>()->setText(QString::fromUtf8(c.typed));
        button_in(form, c.button)->click();
        ASSERT_TRUE(pump_until([&] {
            for (QLabel* label : form->findChildren<QLabel*>())
                if (label->text() == QString::fromUtf8(c.message)) return true;
            return false;
        }));
        EXPECT_TRUE(settles_to_its_content(*form)) << "with the message";
        picture(c.name);
        form->reject();
        pump_a_while();
    }
}

TEST_F(dialog_fit, create_folder_takes_a_name_written_in_any_script) {
    for (const char* name : {"\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe", "\xe5\x86\x99\xe7\x9c\x9f"}) {  // Фото, 写真
        SCOPED_TRACE(name);
        explorer->tree()->selectionModel()->clearSelection();
        explorer->create_folder();
        dialog* form = new_dialog();
        ASSERT_NE(form, nullptr);
        form->findChild<QLineEdit*>()->setText(QString::fromUtf8(name));
        button_in(form, "Create")->click();
        EXPECT_TRUE(pump_until([&] { return row(name).isValid() && !form->isVisible(); }));
        pump_until([] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<dialog*>(widget)) return false;
            return true;
        });
    }
}

TEST_F(dialog_fit, the_profiles_forms_fit_with_their_frames_and_grow_with_their_messages) {
    explorer->open_profile();
    dialog* profile = new_dialog();
    ASSERT_NE(profile, nullptr);
    QAbstractButton* edit = button_in(profile, "Edit Profile");
    ASSERT_TRUE(pump_until([&] { return edit->isEnabled(); }));
    edit->click();
    dialog* edit_profile = new_dialog({profile});
    ASSERT_NE(edit_profile, nullptr);
    EXPECT_TRUE(settles_to_its_content(*edit_profile));
    picture("edit-profile");
    edit_profile->reject();
    pump_a_while();

    QAbstractButton* change = button_in(profile, "Change Password");
    ASSERT_TRUE(pump_until([&] { return change->isEnabled(); }));
    change->click();
    dialog* password = new_dialog({profile});
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(settles_to_its_content(*password)) << "opened";
    const auto inputs = password->findChildren<QLineEdit*>();
    ASSERT_EQ(inputs.size(), 3);
    inputs[0]->setText(QStringLiteral("old one"));
    inputs[1]->setText(QStringLiteral("new one"));
    inputs[2]->setText(QStringLiteral("another"));
    button_in(password, "Change")->click();
    ASSERT_TRUE(pump_until([&] {
        for (QLabel* label : password->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Passwords must match")) return true;
        return false;
    }));
    EXPECT_TRUE(settles_to_its_content(*password)) << "with the message";
    picture("change-password");
}

// A dialog opens over the explorer's window, which is centred on the screen
// as the dialog is (where the window manager has not put it elsewhere): a
// dialog smaller than the window lies within the window's frame, a larger one
// covers the window's centre. A dialog moved by the fit before the window
// manager had placed it sits clamped to the screen's top left corner instead,
// and a click meant for it reaches the explorer.
testing::AssertionResult over_the_window(const QWidget& shown, const QWidget& window) {
    const QRect outer = outer_of(shown);
    const QRect under = outer_of(window);
    const bool smaller = outer.width() <= under.width() && outer.height() <= under.height();
    if (smaller ? under.contains(outer) : outer.contains(under.center())) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "frame " << text_of(outer) << " not over the window's frame "
                                       << text_of(under);
}

TEST_F(dialog_fit, dialogs_open_over_the_window_each_time) {
    if (!window_manager_present()) GTEST_SKIP() << "placing a dialog is the window manager's job: none runs here";
    const QRect available = available_area(window);
    if (available.width() < 1200 || available.height() < 800)
        GTEST_SKIP() << "needs a screen with room around the window and its dialogs";
    stack.services->platform().set_logging(true);  // the log viewer opens with logging on
    ASSERT_TRUE(wait_until_framed(window));
    // The explorer where the window manager put it, inside the screen.
    ASSERT_TRUE(pump_until([&] { return bool(inside_the_screen(window)); }));
    pump_a_while();
    const QRect placed = outer_of(window);

    // Each dialog is watched for a while once framed: the fits that follow a
    // show run then, and a move of theirs would show in that time.
    int away = 0;
    const auto opens_over_the_window = [&](dialog& shown, const char* name) {
        pump_gui_until([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(pump_until([&] { return bool(fits_its_content(shown)); })) << name;
        const auto over = over_the_window(shown, window);
        EXPECT_TRUE(over) << name;
        if (!over) ++away;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        explorer->tree()->selectionModel()->clearSelection();
        explorer->create_folder();
        dialog* create = new_dialog();
        ASSERT_NE(create, nullptr);
        opens_over_the_window(*create, "Create Folder");
        if (round == 0) picture("create-folder-placed");
        create->reject();
        pump_a_while();

        explorer->open_settings();
        dialog* settings = new_dialog();
        ASSERT_NE(settings, nullptr);
        opens_over_the_window(*settings, "Settings");
        QAbstractButton* view_log = button_in(settings, "View Log");
        ASSERT_NE(view_log, nullptr);
        ASSERT_TRUE(pump_until([&] { return view_log->isEnabled(); }));
        view_log->click();
        dialog* log = new_dialog({settings});
        ASSERT_NE(log, nullptr);
        opens_over_the_window(*log, "the log viewer");
        if (round == 0) picture("log-viewer-placed");
        log->reject();
        settings->reject();
        pump_until([] { return shown_dialogs().empty(); });
        EXPECT_EQ(outer_of(window), placed) << "the explorer stays where it was";
    }
    EXPECT_EQ(away, 0) << "of 60 dialogs opened";
}

TEST_F(dialog_fit, the_main_window_with_its_frame_fits_the_screen) {
    ASSERT_TRUE(wait_until_framed(window));
    EXPECT_TRUE(pump_until([&] { return bool(inside_the_screen(window)); }));
    EXPECT_TRUE(inside_the_screen(window)) << "the explorer";
    explorer.reset();
    shell->leave_explorer();
    auto signin = std::make_shared<signin_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                                     shell, services_stack::user);
    signin->show();
    pump_a_while();
    EXPECT_TRUE(pump_until([&] { return bool(inside_the_screen(window)); }));
    EXPECT_TRUE(inside_the_screen(window)) << "the sign-in form";
    EXPECT_EQ(window.width(), std::min(500, room_of(window).width()));
    picture("sign-in");

    // A window the user maximised keeps that size when its frame changes with it.
    window.showMaximized();
    ASSERT_TRUE(pump_until([&] { return window.width() > 500; }));
    const QSize maximised = window.size();
    pump_a_while();
    pump_a_while();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.size(), maximised);
}

}  // namespace
}  // namespace qv::test
