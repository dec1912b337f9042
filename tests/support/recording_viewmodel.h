// A form viewmodel double for front-end tests: serves a scripted Field list,
// records every call in order and keeps the handles of its last on_load with
// handles, as a real viewmodel does (two empty handles, the dialog-closed
// notice, leave them as they are).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/form.h"

namespace qv::test {

class recording_viewmodel : public FormViewmodel {
public:
    explicit recording_viewmodel(std::vector<Field> fields = {}) : field_list(std::move(fields)) {}

    std::vector<Field> field_list;
    std::vector<std::string> calls;  // "fields", "action 3", "on_load", "on_load empty"
    std::vector<int> actions;
    int loads = 0;        // on_load with handles
    int empty_loads = 0;  // on_load with two empty handles
    std::shared_ptr<FormView> form_view;
    std::shared_ptr<GenericForm> form;
    std::function<void(int)> on_action;  // runs after an action was recorded

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& view, const std::shared_ptr<GenericForm>& generic_form) override;

    // Lets go of the kept handles (they hold the form, which holds this viewmodel).
    void forget() {
        form_view.reset();
        form.reset();
        on_action = nullptr;
    }
};

}  // namespace qv::test
