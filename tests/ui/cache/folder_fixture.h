// A signed-in services over the fake store with one folder viewmodel bound
// to a recording form, form view and folder view, for the folder screen's
// tests. Every answer reaches the viewmodel only when the test pumps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"

namespace qv::test {

class folder_fixture : public ::testing::Test {
protected:
    // Puts the objects on the store, signs in and loads `folder` (the root
    // when empty) with the view and form bound.
    void open(const std::vector<std::string>& objects, const std::string& folder = "") {
        for (const auto& name : objects) stack.store.put(services_stack::user, name, "content of " + name);
        ASSERT_TRUE(stack.sign_in());
        int id = 0;
        if (!folder.empty()) {
            ASSERT_TRUE(stack.ask_model([&](model& m) {
                id = m.tree()->dir_from_path(folder);
                return id > 0;
            }));
        }
        vm = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, id);
        vm->set_view(view);
        vm->on_load(form_view, form);
        bool loaded = false;
        vm->load_folder([&] { loaded = true; });
        ASSERT_TRUE(stack.wait_until([&] { return loaded; }));
        view->calls.clear();
        form->calls.clear();
    }

    int row_of_file(const std::string& name) const {
        for (size_t row = 0; row < view->files.size(); ++row)
            if (view->files[row].name == name) return static_cast<int>(row);
        ADD_FAILURE() << "no file row " << name;
        return -1;
    }
    int row_of_folder(const std::string& name) const {
        for (size_t row = 0; row < view->folders.size(); ++row)
            if (view->folders[row].name == name) return static_cast<int>(row);
        ADD_FAILURE() << "no folder row " << name;
        return -1;
    }
    int file_id(const std::string& name) const { return view->files.at(static_cast<size_t>(row_of_file(name))).id; }
    int folder_id(const std::string& name) const {
        return view->folders.at(static_cast<size_t>(row_of_folder(name))).id;
    }

    // The viewmodel's selection as the view would show it, one bit per row.
    std::vector<bool> file_bits() const {
        std::vector<bool> bits;
        for (size_t row = 0; row < view->files.size(); ++row) bits.push_back(vm->is_selected(1, static_cast<int>(row)));
        return bits;
    }
    std::vector<bool> folder_bits() const {
        std::vector<bool> bits;
        for (size_t row = 0; row < view->folders.size(); ++row)
            bits.push_back(vm->is_selected(0, static_cast<int>(row)));
        return bits;
    }

    services_stack stack;
    std::shared_ptr<recording_folder_view> view = std::make_shared<recording_folder_view>();
    std::shared_ptr<recording_form_view> form_view = std::make_shared<recording_form_view>();
    std::shared_ptr<recording_form> form = std::make_shared<recording_form>();
    std::shared_ptr<folder_subviewmodel> vm;
};

}  // namespace qv::test
