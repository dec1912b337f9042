// A form that writes a reason in its message line shows it: after each
// refusal the line lies in the visible part of the form's scroll area, also
// where the form is taller than the window and the user scrolled down to
// the button that was refused, and the form does not scroll away while its
// elements are disabled for a request and enabled again. Over the sign-in
// and sign-up forms in the main window sized as the program sizes it, and a
// dialog, on a real services over the fake store; headless and on the
// screens of scripts/screen-tests (see on_screen.h). ZELVO_SCREENSHOT_DIR
// receives a picture of the window after each refusal.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "on_screen.h"
#include "platform/qt/forms/dialog.h"
#include "platform/qt/forms/screen_fit.h"
#include "platform/qt/views/view.h"
#include "qt_test_support.h"
#include "support/services_stack.h"
#include "ui/signin/signin_viewmodel.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

// The label under `parent` that shows `text`; null when none does.
QLabel* label_showing(QWidget* parent, const char* text) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == QString::fromUtf8(text)) return label;
    return nullptr;
}

QLineEdit* input_for(QWidget* parent, const char* placeholder) {
    for (QLineEdit* edit : parent->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->placeholderText() == QString::fromUtf8(placeholder)) return edit;
    return nullptr;
}

QScrollArea* scroll_area_around(QWidget* widget) {
    for (QWidget* around = widget ? widget->parentWidget() : nullptr; around; around = around->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(around)) return area;
    return nullptr;
}

// The widget's rectangle inside the part of its scroll area that shows.
testing::AssertionResult in_view(QWidget* widget) {
    QScrollArea* area = scroll_area_around(widget);
    if (!area) return testing::AssertionFailure() << "no scroll area around the widget";
    QWidget* viewport = area->viewport();
    const QRect at(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    if (widget->height() > 0 && viewport->rect().contains(at)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at " << text_of(at) << ", the form's view shows " << text_of(viewport->rect())
                                       << " (scrolled to " << area->verticalScrollBar()->value() << " of "
                                       << area->verticalScrollBar()->maximum() << ")";
}

class form_messages : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        ASSERT_TRUE(install_program_look());
        if (const std::string why = screen_tests_cannot_run(); !why.empty()) GTEST_SKIP() << why;
        // As the program starts: the window sized and shown, then the sign-in form in it.
        fit_window(window, QSize(window_width, window_height));
        window.show();
        shell = std::make_shared<view>(window, nullptr);
        auto signin = std::make_shared<signin_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                         nullptr, shell, "");
        signin->show();
        ASSERT_TRUE(wait_until_framed(window));
        ASSERT_TRUE(pump_until([&] { return input_for(&window, "Password") && bool(inside_the_screen(window)); }));
        pump_a_while();
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* left = qobject_cast<dialog*>(widget)) delete left;
        if (shell) close_all_screens(*shell);
        shell.reset();
    }

    template <typename Done>
    bool pump_until(Done done) {
        return pump_all_until(*stack.os, done);
    }
    void pump_a_while() { pump_all_a_while(*stack.os); }

    // What the user does: scrolls the form to the button and clicks it.
    // Answers where the form was scrolled to when it was clicked.
    int press(QAbstractButton* button) {
        if (!button) {
            ADD_FAILURE() << "no such button";
            return -1;
        }
        QScrollArea* area = scroll_area_around(button);
        if (area) area->ensureWidgetVisible(button);
        pump_a_while();
        const int clicked_at = area ? area->verticalScrollBar()->value() : -1;
        QTest::mouseClick(button, Qt::LeftButton);
        return clicked_at;
    }

    // Waits for `message` and lets the layout settle; null when it never shows.
    QLabel* shown_message(QWidget* in, const char* message) {
        QLabel* shown = nullptr;
        pump_until([&] { return (shown = label_showing(in, message)) != nullptr; });
        pump_a_while();
        return shown;
    }

    void picture(QWidget& shown, const char* name) {
        const QString path = picture_path(name);
        if (path.isEmpty()) return;
        EXPECT_TRUE(shown.grab().save(path)) << path.toStdString();
    }

    services_stack stack;
    QMainWindow window;
    std::shared_ptr<view> shell;
};

TEST_F(form_messages, a_failed_sign_in_shows_its_reason_in_view) {
    input_for(&window, "Email")->setText(QString::fromUtf8(services_stack::user));
    input_for(&window, "Password")->setText(QStringLiteral("not the password"));
    QAbstractButton* login = button_in(&window, "Login");
    QScrollBar* bar = scroll_area_around(login)->verticalScrollBar();
    const int clicked_at = press(login);
    ASSERT_FALSE(login->isEnabled()) << "the form waits for the answer";
    pump_gui_once();
    EXPECT_EQ(bar->value(), clicked_at) << "the form stays where it was while its elements are disabled";

    QLabel* message = shown_message(&window, "Login failed. Please try again.");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(login->isEnabled());
    EXPECT_TRUE(in_view(message));
    picture(window, "sign-in-failed");
}

TEST_F(form_messages, each_refused_sign_up_shows_its_reason_in_view) {
    press(button_in(&window, "Sign Up Now!"));
    ASSERT_TRUE(pump_until([&] { return button_in(&window, "Register") && input_for(&window, "Repeat Password"); }));
    pump_a_while();
    struct refusal {
        const char* name;
        const char* email;
        const char* repeated;
        bool terms;
        const char* message;
    };
    for (const refusal& c : {refusal{"passwords-differ", "new@example.com", "another", true, "Passwords must match"},
                             refusal{"terms-not-accepted", "new@example.com", "secret 2", false,
                                     "Please accept the terms"},
                             refusal{"email-registered", services_stack::user, "secret 2", true,
                                     "The email or name already exists"}}) {
        SCOPED_TRACE(c.name);
        input_for(&window, "Email")->setText(QString::fromUtf8(c.email));
        input_for(&window, "Name")->setText(QStringLiteral("Ann Lee"));
        input_for(&window, "Prefered Forum Name")->setText(QStringLiteral("annlee"));
        input_for(&window, "Password")->setText(QStringLiteral("secret 2"));
        input_for(&window, "Repeat Password")->setText(QString::fromUtf8(c.repeated));
        for (QCheckBox* terms : window.findChildren<QCheckBox*>())
            if (terms->isVisible() && terms->text() == QStringLiteral("I agree to the Terms")) terms->setChecked(c.terms);
        press(button_in(&window, "Register"));
        QLabel* message = shown_message(&window, c.message);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(in_view(message));
        picture(window, (std::string("sign-up-") + c.name).c_str());
    }
}

// The control: a dialog with room for all of its form shows its message
// without scrolling, as it always did.
TEST_F(form_messages, a_form_that_fits_shows_its_reason_without_scrolling) {
    stack.store.forum_names.insert("taken");
    ASSERT_TRUE(stack.sign_in());
    dialog* shown = open_dialog(
        std::make_shared<change_forumname_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get()), nullptr);
    ASSERT_TRUE(wait_until_framed(*shown));
    pump_a_while();  // the form is bound a turn after it was shown
    QLineEdit* name = shown->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("taken"));
    press(button_in(shown, "Change"));
    QLabel* message = shown_message(shown, "Failed to change forum name");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(in_view(message));
    EXPECT_FALSE(scroll_area_around(message)->verticalScrollBar()->isVisible()) << "the dialog has room for its form";
    picture(*shown, "change-forum-name-refused");
}

}  // namespace
}  // namespace qv::test
