/*
 * Runs one rename dialogue for files and folders alike: on_load binds the form and fills in the
 * current name, action checks the typed name and passes it to send. The two subclasses supply the
 * texts, the model call and the wording of its results. A result travels back as a string in which
 * empty means success, and on_refusal then closes the form or shows the string. on_load has to
 * come before action, which does nothing without a bound form.
 */
#include "ui/cache/rename_viewmodels.h"

#include <utility>

#include "model/services.h"
#include "ui/cache/name_refusals.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"

namespace qv {

namespace {

// The strings follow the member order of rename_form::texts: explanation, placeholder, title. The
// form keeps a reference to this object and not a copy, so it needs static storage.
const rename_form::texts file_texts{
    "Change the name of the file and tap the Rename button. Changing the file extension may prevent previewing the "
    "file.",
    "File Name",
    "Rename File",
};

const rename_form::texts folder_texts{
    "Change the name of the folder and tap the Rename button. Renaming a folder may take some time as all the files "
    "in the folder need to be moved to the new folder.",
    "Folder Name",
    "Rename Folder",
};

}  // namespace

rename_form::rename_form(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                         std::string current_name, const texts& texts)
    : ui_callback_(std::move(ui_callback)),
      screen_type_(screen_type),
      services_(services),
      current_name_(std::move(current_name)),
      texts_(texts) {}

std::vector<Field> rename_form::fields() {
    using FK = FieldKind;
    std::vector<Field> fields{
        form_element(0, -1, FK::label, texts_.explanation).width(-500),
        form_element(1, name_input, FK::input, texts_.placeholder).width(-400),
        form_element(2, rename_button, FK::button, "Rename").width(-300),
        form_element(3, cancel_button, FK::button, "Cancel").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void rename_form::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    // A view without a form still gets its title, but the form bound earlier is let go, and action
    // then does nothing.
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form) form->set_value(name_input, current_name_);
    if (form_view) form_view->set_title(texts_.title);
}

void rename_form::action(int id) {
    if (!generic_form_) return;
    // Refusals are shown on rename_button, so pressing Rename again clears the message of the
    // previous try before the new name is checked.
    generic_form_->set_error(id, "");
    if (id == cancel_button) {
        generic_form_->close();
    } else if (id == rename_button) {
        const std::string name = generic_form_->get_value(name_input);
        // Compared before name_refusal, so an unchanged name closes the form even if it would be
        // refused as a new one. The comparison is exact: "a.txt" changed to "A.txt" goes to the
        // model.
        if (name == current_name_) {
            generic_form_->close();
            return;
        }
        if (const char* refusal = name_refusal(name, true)) {
            generic_form_->set_error(rename_button, refusal);
            return;
        }
        send(name, gui_callback(ui_callback_, weak_from_this(), &rename_form::on_refusal));
    }
}

void rename_form::on_refusal(const std::string& refusal) {
    if (!generic_form_) return;
    if (refusal.empty())
        generic_form_->close();
    else
        generic_form_->set_error(rename_button, refusal);
}

rename_file_subviewmodel::rename_file_subviewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type,
                                                   services* services, int file_id, std::string file_name)
    : rename_form(std::move(ui_callback), screen_type, services, std::move(file_name), file_texts), file_id_(file_id) {}

// Only ok may give an empty string, since on_refusal closes the form on one; results without their
// own text share the default.
std::string rename_file_subviewmodel::refusal_text(file_rename_result result) {
    switch (result) {
        case file_rename_result::ok: return "";
        case file_rename_result::exists: return "File exists";
        default: return "Failed to rename file";
    }
}

void rename_file_subviewmodel::send(const std::string& name, answer done) {
    // The lambda captures done and not this, and refusal_text is static, so the answer can arrive
    // after the form is gone.
    services_->file_rename(file_id_, name,
                           [done = std::move(done)](file_rename_result result) { done(refusal_text(result)); });
}

rename_folder_viewmodel::rename_folder_viewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type,
                                                 services* services, int folder_id, std::string folder_name)
    : rename_form(std::move(ui_callback), screen_type, services, std::move(folder_name), folder_texts),
      folder_id_(folder_id) {}

std::string rename_folder_viewmodel::refusal_text(folder_rename_result result) {
    switch (result) {
        case folder_rename_result::ok: return "";
        case folder_rename_result::no_eligible_files: return "No eligible files found to rename";
        case folder_rename_result::exists: return "Folder exists";
        default: return "Failed to rename folder";
    }
}

void rename_folder_viewmodel::send(const std::string& name, answer done) {
    services_->folder_rename(folder_id_, name,
                             [done = std::move(done)](folder_rename_result result) { done(refusal_text(result)); });
}

}  // namespace qv
