/*
 * Edits a copy of the account profile. The form first shows the copy given to the constructor,
 * then locks itself while a fresh one is read, and saving writes the inputs back into the copy
 * before sending it. profile_read_ records whether the copy ever came from the service, and Save
 * depends on it. Every reply that leaves the form open ends in enable(), which undoes the lock.
 */
#include "ui/user/edit_profile_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/user/account_texts.h"

namespace qv {

// profile_read tells whether the given profile was really read; if it is false, Save stays blocked
// until this form's own read succeeds.
edit_profile_viewmodel::edit_profile_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                               services* services, const account_user_profile& profile,
                                               bool profile_read)
    : ui_callback_(ui_callback),
      screen_type_(screen_type),
      services_(services),
      profile_(profile),
      profile_read_(profile_read) {}

std::vector<Field> edit_profile_viewmodel::fields() {
    using FK = FieldKind;
    std::vector<Field> fields{
        form_element(0, edit_profile_id::status, FK::label, "Loading...").align(field_align::centre),
        form_element(1, 2, FK::label, "").width(-300),
        form_element(2, -1, FK::label, "").width(-300),
        form_element(3, edit_profile_id::name, FK::input, "Name").width(-300),
        form_element(4, edit_profile_id::address, FK::input, "Address").subtype(FieldSubtype::multiline).width(-300),
        form_element(5, edit_profile_id::phone, FK::input, "Phone").subtype(FieldSubtype::phone).width(-300),
        form_element(6, edit_profile_id::company, FK::input, "Company").width(-300),
        form_element(7, 6, FK::label, "").size(field_size::small).width(-300),
        form_element(8, edit_profile_id::save, FK::button, "Save").required(false).width(-300),
        form_element(9, edit_profile_id::cancel, FK::button, "Cancel").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::left);
    return fields;
}

void edit_profile_viewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                     const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form_view) form_view->set_title("Edit Profile");
    // The known values are shown first so that the user sees them during the read. The form is
    // locked before the request starts, because the reply overwrites the inputs and would discard
    // anything typed meanwhile.
    fill_inputs();
    generic_form_->set_enabled(-1, false);
    services_->get_user_profile(gui_callback(ui_callback_, weak_from_this(), &edit_profile_viewmodel::on_profile));
}

void edit_profile_viewmodel::fill_inputs() {
    generic_form_->set_value(edit_profile_id::name, profile_.name);
    generic_form_->set_value(edit_profile_id::address, profile_.address);
    generic_form_->set_value(edit_profile_id::phone, profile_.phone);
    generic_form_->set_value(edit_profile_id::company, profile_.company);
}

void edit_profile_viewmodel::on_profile(http_status status, const account_user_profile& profile) {
    if (status != http_status::ok) {
        // A failed read leaves profile_ and profile_read_ as they were, so a profile read earlier
        // can still be edited and saved.
        generic_form_->set_error(-1, account_error_text(status, profile_read_failed_text));
    } else {
        profile_ = profile;
        profile_read_ = true;
        fill_inputs();
    }
    generic_form_->set_value(edit_profile_id::status, "");
    enable();
}

void edit_profile_viewmodel::enable() {
    // The id -1 addresses the whole form, including Save. The order matters: disabling Save first
    // would be undone by this call.
    generic_form_->set_enabled(-1, true);
    if (!profile_read_) generic_form_->set_enabled(edit_profile_id::save, false);
}

void edit_profile_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    if (id == edit_profile_id::save) {
        save();
    } else if (id == edit_profile_id::cancel) {
        generic_form_->close();
    }
}

void edit_profile_viewmodel::save() {
    // An update sends the whole record, so without a profile that was read it would send values
    // the service never supplied. The check repeats the button's disabled state in code.
    if (!profile_read_) return;
    generic_form_->set_enabled(-1, false);
    // The typed values go into profile_ before the result is known and are not rolled back on
    // failure; the inputs still hold the same values then.
    profile_.name = generic_form_->get_value(edit_profile_id::name);
    profile_.address = generic_form_->get_value(edit_profile_id::address);
    profile_.phone = generic_form_->get_value(edit_profile_id::phone);
    profile_.company = generic_form_->get_value(edit_profile_id::company);
    // The forum name has no input here, so the one from the profile is sent back unchanged.
    services_->update_profile(profile_.name, profile_.forum_username, profile_.address, profile_.phone,
                              profile_.company,
                              gui_callback(ui_callback_, weak_from_this(), &edit_profile_viewmodel::on_saved));
}

void edit_profile_viewmodel::on_saved(http_status status) {
    if (status == http_status::ok) return generic_form_->close();
    // A missing session concerns the whole form, so it is reported under -1; any other failure is
    // shown at the Save button.
    if (status == http_status::no_session)
        generic_form_->set_error(-1, not_connected_text);
    else
        generic_form_->set_error(edit_profile_id::save, "Failed to save profile");
    // save() locked the form, Cancel included, so a failure must unlock it before the user can
    // retry or leave.
    enable();
}

}  // namespace qv
