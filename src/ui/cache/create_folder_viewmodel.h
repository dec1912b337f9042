// The form that asks for the name of a new folder inside a given folder and
// asks the model to create it. A name holding "/" is refused here and not
// sent; otherwise the model decides whether the name will do. The new folder
// reaches the parent's rows through its notifications.
//
// GUI thread; the model's answer is posted back and dropped when the form's
// viewmodel is gone. Made with std::make_shared (a create throws
// std::bad_weak_ptr otherwise).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/folder_create_result.h"
#include "ui/form.h"

namespace qv {

class services;
class UiCallback;

class create_folder_viewmodel : public FormViewmodel, public std::enable_shared_from_this<create_folder_viewmodel> {
public:
    enum element : int { name_input = 1, cancel_button = 2, create_button = 3 };

    create_folder_viewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                            int parent_id);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

    // What the form shows for the model's answer: the element whose error it
    // is and the text; an empty text closes the form.
    struct outcome {
        int element;
        std::string error;
    };
    static outcome outcome_of(folder_create_result result);

private:
    void on_result(folder_create_result result);

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    int parent_id_;
    std::shared_ptr<GenericForm> generic_form_;
};

}  // namespace qv
