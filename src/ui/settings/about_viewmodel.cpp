/*
 * Fills the about form with three centred elements and closes it when its button is pressed.
 * on_load stores the form that action() works on, so action() does nothing until a form has been
 * loaded.
 */
#include "ui/settings/about_viewmodel.h"

#include <string>

#include "model/services.h"
#include "ui/form_element.h"

namespace qv {

// The extern declaration in the header gives this const array external linkage; fields() shows it
// as "Version 0.9.14".
const char program_version[] = "0.9.14";

about_viewmodel::about_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                 services* services)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services) {}

std::vector<Field> about_viewmodel::fields() {
    std::vector<Field> fields{
        form_element(0, -1, FieldKind::label, "Zelvo offers the best free cloud file, photo, video and more storage.")
            .width(-500),
        form_element(1, -1, FieldKind::label, std::string("Version ") + program_version).width(-400),
        form_element(2, cancel_id, FieldKind::button, "Cancel").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void about_viewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    // Gives up only when both are missing; with one of them absent, the test below or the one in
    // action() covers it.
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form_view) form_view->set_title("About");
}

void about_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    if (id == cancel_id) generic_form_->close();
}

}  // namespace qv
