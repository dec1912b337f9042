/*
 * Drives the form that asks for a folder name and creates the folder under the parent given at
 * construction. on_load must supply the form before a button has any effect; action checks the
 * name and starts the creation, and on_result closes the form or shows an error on it. outcome_of
 * decides which element carries that error.
 */
#include "ui/cache/create_folder_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/cache/name_refusals.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"

namespace qv {

create_folder_viewmodel::create_folder_viewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type,
                                                 services* services, int parent_id)
    : ui_callback_(std::move(ui_callback)), screen_type_(screen_type), services_(services), parent_id_(parent_id) {}

std::vector<Field> create_folder_viewmodel::fields() {
    using FK = FieldKind;
    std::vector<Field> fields{
        form_element(0, -1, FK::label, "Enter the name of the folder you want to create").width(-500),
        form_element(1, name_input, FK::input, "Folder Name").width(-400),
        form_element(2, create_button, FK::button, "Create").width(-300),
        form_element(3, cancel_button, FK::button, "Cancel").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void create_folder_viewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                      const std::shared_ptr<GenericForm>& form) {
    // With a view but no form the title is still set, while action and on_result then do nothing.
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form_view) form_view->set_title("Create Folder");
}

void create_folder_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    if (id == cancel_button) {
        generic_form_->close();
    } else if (id == create_button) {
        const std::string name = generic_form_->get_value(name_input);
        // A refused name stops here with the reason shown at the input, and no creation is
        // started.
        if (const char* refusal = name_refusal(name, false)) {
            generic_form_->set_error(name_input, refusal);
            return;
        }
        // The callback gets a weak pointer to this object, which is empty unless a shared_ptr owns
        // the view model.
        services_->folder_create(parent_id_, name,
                                 gui_callback(ui_callback_, weak_from_this(), &create_folder_viewmodel::on_result));
    }
}

create_folder_viewmodel::outcome create_folder_viewmodel::outcome_of(folder_create_result result) {
    switch (result) {
        // The empty text marks success: on_result closes the form on it and leaves the element
        // unused.
        case folder_create_result::ok: return {create_button, ""};
        case folder_create_result::invalid_name:
            return {name_input, no_alphanumeric_text};
        default: return {create_button, "Failed to create folder"};
    }
}

void create_folder_viewmodel::on_result(folder_create_result result) {
    if (!generic_form_) return;
    const outcome shown = outcome_of(result);
    if (shown.error.empty())
        generic_form_->close();
    else
        generic_form_->set_error(shown.element, shown.error);
}

}  // namespace qv
