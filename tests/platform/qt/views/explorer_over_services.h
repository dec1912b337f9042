// A fixture base for tests of the file explorer over the program's own folder
// viewmodels and a real services facade on the test kit's object store: the
// store is filled, the user signed in, and the explorer shown over the root.
#pragma once

#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/views/view.h"
#include "qt_test_support.h"
#include "support/recording_viewmodel.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"
#include "views_test_support.h"

namespace qv::test {

class explorer_over_services : public ::testing::Test, protected with_gui_app {
protected:
    // Puts the objects on the store, signs in, lists the root and shows the
    // explorer over it. Dialogs are only collected, never shown.
    void open(const std::vector<std::string>& objects) {
        for (const auto& name : objects) stack.store.put(services_stack::user, name, "content of " + name);
        ASSERT_TRUE(stack.sign_in());
        show_over_root();
        ASSERT_TRUE(until([&] { return model().rowCount(root_row()) > 0 && cookie_of(model().index(0, 0, root_row())); }));
    }
    // Loads the root's viewmodel and shows the explorer over it, as the
    // sign-in hands over to the main screen.
    void show_over_root() {
        root_vm = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, 0);
        bool loaded = false;
        root_vm->load_folder([&] { loaded = true; });
        ASSERT_TRUE(stack.wait_until([&] { return loaded; }));

        file_explorer::hooks hooks;
        hooks.open_dialog = [this](std::shared_ptr<FormViewmodel> form, std::shared_ptr<FormViewmodel>) {
            dialogs.push_back(form);
        };
        window.resize(700, 500);
        shell = std::make_unique<view>(window, nullptr, hooks);
        shell->show_explorer(root_vm, root_vm, profile, plan, settings);
        explorer = std::dynamic_pointer_cast<file_explorer>(shell->top());
        ASSERT_TRUE(explorer);
        window.show();
        pump_gui_once();
    }
    void TearDown() override {
        explorer.reset();
        shell.reset();
        root_vm.reset();
        stack.settle();
    }

    // Pumps the fake IO and GUI queues and the Qt event loop until `done` holds.
    template <typename Done>
    bool until(Done done) {
        return stack.wait_until([&] {
            pump_gui_once();
            return done();
        });
    }
    // Lets every pending answer and timer run; false when the kit never settled.
    bool settle() {
        for (int i = 0; i < 5; ++i) {
            if (!stack.settle()) return false;
            pump_gui_once();
        }
        return true;
    }

    QAbstractItemModel& model() { return explorer->item_model(); }
    QModelIndex root_row() { return model().index(0, 0); }

    services_stack stack;
    QMainWindow window;
    std::vector<std::shared_ptr<FormViewmodel>> dialogs;
    std::shared_ptr<folder_subviewmodel> root_vm;
    std::shared_ptr<recording_viewmodel> profile = std::make_shared<recording_viewmodel>();
    std::shared_ptr<recording_viewmodel> plan = std::make_shared<recording_viewmodel>();
    std::shared_ptr<recording_viewmodel> settings = std::make_shared<recording_viewmodel>();
    std::unique_ptr<view> shell;
    std::shared_ptr<file_explorer> explorer;
};

}  // namespace qv::test
