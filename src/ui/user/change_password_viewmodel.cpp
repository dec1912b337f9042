/*
 * Collects three password inputs, checks them locally and sends the change. The Change button
 * follows edited_, which starts false and is set by the first action from any of the inputs, never
 * to be reset. A request disables the button, and its reply either closes the form or restores it
 * for another try.
 */
#include "ui/user/change_password_viewmodel.h"

#include <string>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/user/account_texts.h"

namespace qv {

change_password_viewmodel::change_password_viewmodel(const std::shared_ptr<UiCallback>& ui_callback,
                                                     ScreenType screen_type, services* services)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services) {}

std::vector<Field> change_password_viewmodel::fields() {
    using FK = FieldKind;
    // Builds the three inputs alike, so that none of them can miss the password subtype.
    const auto secret = [](int row, int id, const char* placeholder) {
        return form_element(row, id, FK::input, placeholder).subtype(FieldSubtype::password).width(-300);
    };
    std::vector<Field> fields{
        form_element(0, change_password_id::status, FK::label, "").color(4),
        form_element(1, -1, FK::label, "Current Password"),
        secret(2, change_password_id::current, "Current Password"),
        form_element(3, -1, FK::label, "New Password"),
        secret(4, change_password_id::fresh, "New Password"),
        form_element(5, -1, FK::label, "Confirm password"),
        secret(6, change_password_id::confirmation, "Confirm Password"),
        form_element(7, change_password_id::change, FK::button, "Change").width(-300),
        form_element(8, change_password_id::cancel, FK::button, "Cancel").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::left);
    return fields;
}

void change_password_viewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                        const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form_view) form_view->set_title("Change Password");
    // On a first load edited_ is false and the button starts disabled; if the form is loaded again
    // after an edit, it starts enabled.
    generic_form_->set_enabled(change_password_id::change, edited_);
}

void change_password_viewmodel::action(int id) {
    if (!generic_form_) return;
    // Only the error of the element that acted is cleared; errors shown at other elements stay.
    generic_form_->set_error(id, "");
    switch (id) {
        case change_password_id::current:
        case change_password_id::fresh:
        case change_password_id::confirmation:
            edited_ = true;
            generic_form_->set_enabled(change_password_id::change, true);
            return;
        case change_password_id::change:
            return change();
        case change_password_id::cancel:
            return generic_form_->close();
        default:
            // An action from any other id brings the button back in line with edited_.
            generic_form_->set_enabled(change_password_id::change, edited_);
            return;
    }
}

void change_password_viewmodel::change() {
    const std::string current = generic_form_->get_value(change_password_id::current);
    const std::string fresh = generic_form_->get_value(change_password_id::fresh);
    const std::string confirmation = generic_form_->get_value(change_password_id::confirmation);
    // The order decides which error is seen. With current "a", new "b" and confirmation "c", the
    // mismatch is reported; with "a" in all three, the new password counts as unchanged. Three
    // empty inputs also end at the second check, so they are not sent.
    if (fresh != confirmation) return generic_form_->set_error(change_password_id::confirmation, "Passwords must match");
    if (current == fresh) return generic_form_->set_error(change_password_id::fresh, "Password is unchanged");
    generic_form_->set_value(change_password_id::status, "Changing Password...");
    generic_form_->set_enabled(change_password_id::change, false);
    // The callback carries no password; the copies read above are locals that end with this
    // method.
    services_->change_password(current, fresh,
                               gui_callback(ui_callback_, weak_from_this(), &change_password_viewmodel::on_changed));
}

void change_password_viewmodel::on_changed(http_status status) {
    // Success closes the form straight away, so the status text and button need restoring only on
    // the failure path. The inputs are not cleared there, and the user can correct them and press
    // Change again.
    if (status == http_status::ok) return generic_form_->close();
    generic_form_->set_error(-1, account_error_text(status, "Failed to change password"));
    generic_form_->set_value(change_password_id::status, "");
    generic_form_->set_enabled(change_password_id::change, true);
}

}  // namespace qv
