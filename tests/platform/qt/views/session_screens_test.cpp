// The explorer and its dialogs over the real viewmodels and a real services
// on the fake store: a sign-out answered while a file dialog runs its own
// event loop, dismissed dialogs released, and nothing of a session left once
// it was signed out.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/qt/forms/dialog.h"
#include "platform/qt/views/view.h"
#include "qt_test_support.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"
#include "ui/signin/main_screen_handoff.h"
#include "ui/user/user_viewmodel.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

// Every forms dialog that exists, shown or hidden.
std::vector<dialog*> live_dialogs() {
    std::vector<dialog*> out;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* d = qobject_cast<dialog*>(widget)) out.push_back(d);
    return out;
}

QAbstractButton* button_in(QWidget* parent, const char* text) {
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
}

class session_screens : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        test_app();
        stack.store.put(services_stack::user, "notes.txt", "hello");
        stack.store.put(services_stack::user, "photos/cat.jpg", "meow");
        ASSERT_TRUE(stack.sign_in());
        shell = std::make_shared<view>(window, nullptr);
        window.show();
        bool listed = false;
        auto root = load_root_folder(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                     [&] { listed = true; });
        ASSERT_TRUE(pump_until([&] { return listed; }));
        show_main_screen(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, shell, root);
        root_vm = root;
        explorer = std::dynamic_pointer_cast<file_explorer>(shell->top());
        ASSERT_TRUE(explorer);
        ASSERT_TRUE(pump_until([&] { return row("notes.txt").isValid(); }));
    }
    void TearDown() override {
        explorer.reset();
        close_all_screens(*shell);
        shell.reset();
        for (dialog* left : live_dialogs()) delete left;
    }

    // Pumps the fake IO and GUI queues and Qt's event loop until `done` holds.
    template <typename Done>
    bool pump_until(Done done) {
        return pump_gui_until([&] {
            stack.os->pump();
            return done();
        });
    }

    QAbstractItemModel& model() { return *explorer->tree()->model(); }
    QModelIndex row(const char* name) {
        const QModelIndex root = model().index(0, 0);
        for (int i = 0; i < model().rowCount(root); ++i)
            if (model().index(i, 0, root).data().toString() == QString::fromUtf8(name)) return model().index(i, 0, root);
        return {};
    }
    void select(const char* name) {
        explorer->tree()->selectionModel()->clearSelection();
        explorer->tree()->selectionModel()->select(row(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Gives whatever is still queued the chance to run.
    void pump_a_while() {
        for (int i = 0; i < 5; ++i) {
            stack.os->pump();
            pump_gui_once();
        }
    }

    // The one dialog shown now, once its form is bound. Only Qt's events
    // run meanwhile: what the model answers waits in the fake GUI queue.
    dialog* shown_dialog() {
        dialog* found = nullptr;
        pump_gui_until([&] {
            for (dialog* d : live_dialogs())
                if (d->isVisible()) found = d;
            return found != nullptr;
        });
        for (int i = 0; i < 3; ++i) pump_gui_once();  // the form's binding is one turn later
        return found;
    }

    // Opens My Profile and clicks "Sign Out"; the model's answer waits in the
    // fake GUI queue until pumped.
    dialog* start_sign_out() {
        explorer->open_profile();
        dialog* profile = shown_dialog();
        if (!profile) return nullptr;
        QAbstractButton* sign_out = button_in(profile, "Sign Out");
        if (!sign_out || !pump_until([&] { return sign_out->isEnabled(); })) return nullptr;  // the profile is read
        sign_out->click();
        return profile;
    }
    bool signed_out() { return std::dynamic_pointer_cast<file_explorer>(shell->top()) == nullptr; }

    services_stack stack;
    QMainWindow window;
    std::shared_ptr<view> shell;
    std::shared_ptr<file_explorer> explorer;
    std::weak_ptr<folder_subviewmodel> root_vm;
};

TEST_F(session_screens, a_sign_out_answered_under_a_file_dialog_uploads_and_saves_nothing) {
    const QString local = QString::fromStdString(stack.dir.path()) + "/local";
    QDir().mkpath(local + "/folder");
    QDir().mkpath(local + "/target");
    QFile upload(local + "/folder/upload-me.txt");
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly));
    upload.write("new");
    upload.close();

    struct handler_case {
        const char* name;
        void (file_explorer::*handler)();
        const char* selected;  // nullptr: nothing, the root
        QString chosen;
    } cases[] = {
        {"upload files", &file_explorer::upload_files, nullptr, local + "/folder/upload-me.txt"},
        {"upload a folder", &file_explorer::upload_folder, nullptr, local + "/folder"},
        {"save", &file_explorer::save_selected, "notes.txt", local + "/target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selected) select(c.selected);
        dialog* profile = start_sign_out();
        ASSERT_NE(profile, nullptr);
        profile->reject();  // dismissed while the model signs out

        // Inside the file dialog's own event loop: the sign-out's answer
        // arrives and the explorer is closed, then the user picks.
        bool picked = false;
        QTimer::singleShot(0, [&] {
            QFileDialog* chooser = nullptr;
            pump_until([&] {
                chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return chooser != nullptr;
            });
            EXPECT_TRUE(pump_until([&] { return signed_out(); }));
            if (!chooser) return;
            // Typed as a user would: the name field has the focus.
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(c.chosen);
            QMetaObject::invokeMethod(chooser, "accept");
            picked = true;
            EXPECT_FALSE(chooser->isVisible());
        });
        (explorer.get()->*c.handler)();
        EXPECT_TRUE(picked);
        ASSERT_TRUE(stack.settle());
        pump_a_while();

        EXPECT_TRUE(signed_out());
        EXPECT_EQ(stack.store.containers[services_stack::user].size(), 2u) << "nothing was uploaded";
        EXPECT_TRUE(QDir(local + "/target").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        // Signed in again for the next case.
        close_all_screens(*shell);
        explorer.reset();
        ASSERT_TRUE(stack.sign_in());
        bool listed = false;
        auto root = load_root_folder(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                     [&] { listed = true; });
        ASSERT_TRUE(pump_until([&] { return listed; }));
        show_main_screen(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, shell, root);
        explorer = std::dynamic_pointer_cast<file_explorer>(shell->top());
        ASSERT_TRUE(explorer);
        ASSERT_TRUE(pump_until([&] { return row("notes.txt").isValid(); }));
    }
}

TEST_F(session_screens, dismissed_dialogs_are_released) {
    std::vector<std::weak_ptr<FormViewmodel>> renames;
    for (int i = 0; i < 50; ++i) {
        select("notes.txt");
        explorer->rename();
        dialog* rename = shown_dialog();
        ASSERT_NE(rename, nullptr) << i;
        renames.push_back(rename->form()->viewmodel());
        QAbstractButton* cancel = button_in(rename, "Cancel");
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        EXPECT_FALSE(rename->isVisible()) << i << ": hidden at once";
    }
    EXPECT_TRUE(pump_until([] { return live_dialogs().size() <= 1; })) << live_dialogs().size() << " dialogs alive";
    EXPECT_TRUE(pump_until([&] {
        return std::count_if(renames.begin(), renames.end(), [](auto& vm) { return !vm.expired(); }) <= 1;
    }));
}

TEST_F(session_screens, a_sign_out_leaves_nothing_of_the_session) {
    // My Settings and a rename opened and dismissed before; a rename still
    // open when the sign-out is answered.
    explorer->open_settings();
    dialog* settings = shown_dialog();
    ASSERT_NE(settings, nullptr);
    std::weak_ptr<FormViewmodel> settings_vm = settings->form()->viewmodel();
    settings->reject();

    dialog* profile = start_sign_out();
    ASSERT_NE(profile, nullptr);
    std::weak_ptr<FormViewmodel> profile_vm = profile->form()->viewmodel();
    profile->reject();
    pump_gui_once();
    select("notes.txt");
    explorer->rename();
    dialog* rename = shown_dialog();
    ASSERT_NE(rename, nullptr);
    std::weak_ptr<FormViewmodel> rename_vm = rename->form()->viewmodel();

    std::weak_ptr<file_explorer> old_explorer = explorer;
    explorer.reset();
    ASSERT_TRUE(pump_until([&] { return signed_out(); }));
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(pump_until([&] {
        return old_explorer.expired() && root_vm.expired() && profile_vm.expired() && settings_vm.expired() &&
               rename_vm.expired() && live_dialogs().empty();
    })) << "explorer " << !old_explorer.expired() << ", root folder " << !root_vm.expired() << ", profile "
        << !profile_vm.expired() << ", settings " << !settings_vm.expired() << ", rename " << !rename_vm.expired()
        << ", dialogs " << live_dialogs().size();
}

}  // namespace
}  // namespace qv::test
