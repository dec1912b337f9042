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
    auto element = [](int row, int id, FieldKind kind, const char* text, bool required, int width) {
        Field field = form_element(row, id, kind, text);
        field.required = required;
        field.width = width;
        return field;
    };
    std::vector<Field> fields{
        element(0, -1, FieldKind::label, "Enter the name of the folder you want to create", true, -500),
        element(1, name_input, FieldKind::input, "Folder Name", true, -400),
        element(2, create_button, FieldKind::button, "Create", true, -300),
        element(3, cancel_button, FieldKind::button, "Cancel", false, -300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void create_folder_viewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                      const std::shared_ptr<GenericForm>& form) {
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
        if (const char* refusal = name_refusal(name, false)) {
            generic_form_->set_error(name_input, refusal);
            return;
        }
        std::weak_ptr<create_folder_viewmodel> self = shared_from_this();
        services_->folder_create(parent_id_, name, [ui = ui_callback_, self](folder_create_result result) {
            post_to_gui(ui, [self, result] {
                if (auto me = self.lock()) me->on_result(result);
            });
        });
    }
}

create_folder_viewmodel::outcome create_folder_viewmodel::outcome_of(folder_create_result result) {
    switch (result) {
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
