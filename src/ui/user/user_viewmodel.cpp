/*
 * Lays out the profile screen, fills it from the account service and turns its buttons into
 * sub-forms, an invite or a sign-out. on_load keeps the form handles, disables the form and asks
 * for the profile; the answer arrives in on_profile, which enables the form again and fills it. A
 * successful read also updates profile_ and profile_read_, which action hands to the edit form.
 * The answer handlers use generic_form_ unchecked because each request is made only after it has
 * been set.
 */
#include "ui/user/user_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/signin/signin_viewmodel.h"
#include "ui/user/account_texts.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"

namespace qv {

user_viewmodel::user_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                               services* services, Diagnostic* diagnostic, const std::shared_ptr<View>& view)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services), diagnostic_(diagnostic), view_(view) {}

std::vector<Field> user_viewmodel::fields() {
    using FK = FieldKind;
    std::vector<Field> fields{
        form_element(0, user_id::email, FK::label, "").width(-500),
        form_element(1, user_id::name, FK::label, "").color(5).width(-500),
        form_element(2, user_id::address, FK::label, "").width(-500),
        form_element(3, user_id::phone, FK::label, "").width(-500),
        form_element(4, user_id::company, FK::label, "").width(-500),
        form_element(5, user_id::forum_name, FK::label, "").color(5).width(-500),
        form_element(6, user_id::registered, FK::label, "").size(field_size::small).width(-500),
        form_element(7, user_id::edit_profile, FK::button, "Edit Profile").width(-200),
        form_element(8, user_id::change_password, FK::button, "Change Password").width(-200),
        form_element(9, user_id::change_forum_name, FK::button, "Change Forum Name").width(-200),
    };
    // Runs before the elements below are added, so those set their size and alignment themselves.
    resolve_form_defaults(fields, field_size::normal, field_align::centre);

    // Continues after the fixed rows 0 to 9. On the desktop the sign-out text and button get rows
    // 10 and 11; elsewhere the invite pair takes those and sign-out moves to 12 and 13.
    int row = 10;
    auto append = [&](int id, FieldKind kind, const char* text, int color, int width) {
        fields.push_back(form_element(row++, id, kind, text)
                             .size(field_size::normal)
                             .align(field_align::centre)
                             .color(color)
                             .width(width));
    };
    if (screen_type_ != ScreenType::desktop) {
        append(-1, FK::label, "Let your friends know about Zelvo. Click the Send Invite button now!", 5, -400);
        append(user_id::send_invite, FK::button, "Send Invite", 7, -200);
    }
    append(-1, FK::label,
           "Signing out will take you the login screen and remove your password from memory and secure storage.", 5,
           -500);
    append(user_id::sign_out, FK::button, "Sign Out", 7, -200);
    return fields;
}

void user_viewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    // An empty handle leaves the earlier one in place, which is what lets the dialog-closed notice
    // refill the same form.
    if (form) generic_form_ = form;
    if (form_view) form_view_ = form_view;
    // The dialog-closed notice before the screen was ever rendered has no
    // form to read into.
    if (!generic_form_) return;
    if (form_view_) form_view_->set_title("My Profile");
    generic_form_->set_enabled(-1, false);
    services_->get_user_profile(gui_callback(ui_callback_, weak_from_this(), &user_viewmodel::on_profile));
}

void user_viewmodel::on_profile(http_status status, const account_user_profile& profile) {
    // Comes before the status check so that a failed read also leaves the buttons usable, sign-out
    // among them.
    generic_form_->set_enabled(-1, true);
    if (status != http_status::ok) {
        generic_form_->set_error(-1, account_error_text(status, "Error fetching profile"));
        return;
    }
    profile_ = profile;
    // Never cleared again: after a later read fails, the edit form still opens with the last good
    // copy.
    profile_read_ = true;
    generic_form_->set_value(user_id::name, profile_.name);
    generic_form_->set_value(user_id::email, profile_.email);
    generic_form_->set_value(user_id::address, profile_.address);
    generic_form_->set_value(user_id::phone, profile_.phone);
    generic_form_->set_value(user_id::company, profile_.company);
    generic_form_->set_value(user_id::forum_name, profile_.forum_username);
    generic_form_->set_value(user_id::registered, "Registered " + profile_.registration_date);
}

void user_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    std::shared_ptr<FormViewmodel> opened;
    switch (id) {
        case user_id::sign_out:
            return sign_out();
        case user_id::send_invite:
            return view_->send_invite();
        case user_id::edit_profile:
            // Before the first successful read profile_ is an empty record, and the flag passed
            // with it is what tells the edit form so.
            opened = std::make_shared<edit_profile_viewmodel>(ui_callback_, screen_type_, services_, profile_,
                                                              profile_read_);
            break;
        case user_id::change_password:
            opened = std::make_shared<change_password_viewmodel>(ui_callback_, screen_type_, services_);
            break;
        case user_id::change_forum_name:
            opened = std::make_shared<change_forumname_viewmodel>(ui_callback_, screen_type_, services_);
            break;
        default:
            return;
    }
    // Every case that reaches this line has made a form; the others have returned.
    if (form_view_) form_view_->open_form(std::move(opened));
}

void user_viewmodel::sign_out() {
    // Together with the check in action this ensures that on_signed_out finds a form to close.
    if (!form_view_) return;
    services_->sign_out(gui_callback(ui_callback_, weak_from_this(), &user_viewmodel::on_signed_out));
}

void user_viewmodel::on_signed_out() {
    // The dialog goes first, then the file screen, and only then is the sign-in form shown in
    // their place.
    generic_form_->close();
    view_->leave_explorer();
    std::make_shared<signin_viewmodel>(ui_callback_, screen_type_, services_, diagnostic_, view_, "")->show();
}

}  // namespace qv
