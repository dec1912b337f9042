// The view shell: the explorer's width rule, clipboard, web pages, the
// settings store and the store hooks that do nothing on the desktop.
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QSettings>

#include <gtest/gtest.h>

#include "platform/qt/views/view.h"
#include "qt_test_support.h"
#include "support/recording_viewmodel.h"
#include "support/temp_dir.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

TEST(explorer_width, is_1200_only_on_a_desktop_wider_than_that) {
    struct row_case {
        // The rows stand close on both sides of the step: 1200 still gives 500, and 1201 is the
        // first value to give 1200.
        int available, width;
    } cases[] = {{0, 500}, {800, 500}, {1199, 500}, {1200, 500}, {1201, 1200}, {2560, 1200}};
    for (const auto& c : cases) EXPECT_EQ(explorer_width(c.available), c.width) << c.available;
}

// The base with_gui_app is constructed before the members, so the application exists when window
// is made. shell is declared last and is therefore destroyed before the window it was given.
class view_test : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        test_app();
        // setPath acts on QSettings objects made after this call. shell is already constructed
        // here, so a view that opened its store in its constructor would miss the temporary
        // folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings_dir.path()));
    }
    temp_dir settings_dir;
    QMainWindow window;
    view shell{window, nullptr};
};

TEST_F(view_test, settings_round_trip_through_the_zelvo_store) {
    EXPECT_EQ(shell.get_setting("logging_enabled"), "");
    shell.set_setting("logging_enabled", "true");
    EXPECT_EQ(shell.get_setting("logging_enabled"), "true");
    shell.set_setting("logging_enabled", "false");
    // A second view reads the value back, so it must come from the store and not from a member of
    // shell.
    EXPECT_EQ(view(window, nullptr).get_setting("logging_enabled"), "false");
    // Opens the store directly, which pins its scope, its two names and the value's text form. The
    // file name check proves that the user's own settings were not touched.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "tolvex", "zelvo");
    EXPECT_EQ(store.value("logging_enabled").toString(), "false");
    EXPECT_TRUE(store.fileName().startsWith(QString::fromStdString(settings_dir.path())));
}

TEST_F(view_test, clipboard_and_web_pages) {
    shell.copy_to_clipboard("Želva ✓ forum-name");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Želva ✓ forum-name"));

    // The catcher has to exist before open_url, or the request would go to the real desktop.
    url_catcher catcher;
    shell.open_url("https://example.com/plans?x=1 2");
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0].host(), "example.com");
    // QUrl::query() gives a decoded form by default, so the blank reads as a blank here.
    EXPECT_EQ(catcher.urls[0].query(), "x=1 2");
}

TEST_F(view_test, the_store_hooks_do_nothing) {
    EXPECT_FALSE(shell.can_make_payments());
    EXPECT_EQ(shell.subscription_receipt("plan.1"), "");
    shell.register_store_vm(nullptr);
    shell.fetch_products({"a"});
    shell.subscription_purchase("ann@example.com", "a");
    shell.subscription_restore("ann@example.com");
    shell.subscription_cancel("a");
    shell.subscription_manage();
    shell.show_signup(std::make_shared<recording_viewmodel>());
    shell.send_invite();
    // show_signup was handed a view model above, yet the screen stack must still be empty.
    EXPECT_EQ(shell.size(), 0u);
}

TEST_F(view_test, forms_push_and_replace_on_the_screen_stack) {
    auto first = std::make_shared<recording_viewmodel>();
    auto second = std::make_shared<recording_viewmodel>();
    shell.replace_form(first);  // an empty stack: only pushes
    EXPECT_EQ(shell.size(), 1u);
    shell.push_form(second);
    EXPECT_EQ(shell.size(), 2u);
    // With two screens up, a replace swaps the top one, so the count stays at 2.
    shell.replace_form(first);
    EXPECT_EQ(shell.size(), 2u);
    // The load arrives while the event loop is pumped. The test asks for at least one because
    // first went onto the stack twice.
    ASSERT_TRUE(pump_gui_until([&] { return first->loads >= 1; }));
    first->forget();
    second->forget();
}

}  // namespace
}  // namespace qv::test
