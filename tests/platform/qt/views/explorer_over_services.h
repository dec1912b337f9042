// A fixture base for tests of the file explorer over the program's own folder
// viewmodels and a real services facade on the test kit's object store: the
// store is filled, the user signed in, and the explorer shown over the root.
#pragma once

#include <QMainWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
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
    // Signs in with the store's listing answers held: the sign-in's listing
    // stays unanswered until the test releases it.
    void sign_in_with_listing_held(bool remember) {
        stack.store.modes["list"] = http_reply::held;
        auto answer = std::make_shared<std::atomic<int>>(-1);
        stack.services->login(services_stack::user, services_stack::password, remember,
                              [answer](std::string error) { *answer = error.empty() ? 1 : 0; });
        ASSERT_TRUE(stack.wait_until([&] { return answer->load() >= 0; }));
        ASSERT_EQ(answer->load(), 1);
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

    // The row of the folder at `path` ("" for the root row), or an invalid index.
    QModelIndex node(const std::string& path) {
        QModelIndex at = model().index(0, 0);
        size_t begin = 0;
        while (begin < path.size()) {
            const size_t end = std::min(path.find('/', begin), path.size());
            const QString name = QString::fromStdString(path.substr(begin, end - begin));
            QModelIndex found;
            for (int i = 0; i < model().rowCount(at) && !found.isValid(); ++i)
                if (model().index(i, 0, at).data().toString() == name) found = model().index(i, 0, at);
            if (!found.isValid()) return {};
            at = found;
            begin = end + 1;
        }
        return at;
    }
    // The names of the rows under the folder's node (placeholders left out).
    std::set<std::string> rows(const std::string& path) {
        std::set<std::string> names;
        const QModelIndex at = node(path);
        if (!at.isValid()) return names;
        for (int i = 0; i < model().rowCount(at); ++i)
            if (cookie_of(model().index(i, 0, at))) names.insert(model().index(i, 0, at).data().toString().toStdString());
        return names;
    }
    // The store's listing one level below the folder: sub-folders and files.
    std::set<std::string> listed(const std::string& path) {
        const std::string prefix = path.empty() ? "" : path + "/";
        std::set<std::string> names;
        for (const auto& entry : stack.store.containers.at(services_stack::user)) {
            const std::string& name = entry.first;
            if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
            const std::string rest = name.substr(prefix.size());
            names.insert(rest.substr(0, rest.find('/')));
        }
        return names;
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
