/*
 * Collects the sign-in input, sends it to the services and leads on to the explorer. on_load
 * stores the form that action() and the later steps rely on. Login locks the form, and on_login
 * either unlocks it with an error or leaves it locked while hand_off loads the root folder; the
 * form is closed only after the main screen has been shown. Both waits use weak references, so
 * releasing this object ends the chain.
 */
#include "ui/signin/signin_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/signin/account_web_site.h"
#include "ui/signin/main_screen_handoff.h"
#include "ui/signin/signup_subviewmodel.h"

namespace qv {

const char login_failed_text[] = "Login failed. Please try again.";

signin_viewmodel::signin_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                   services* services, Diagnostic* diagnostic, const std::shared_ptr<View>& view,
                                   std::string email)
    : ui_callback_(ui_callback),
      screen_type_(screen_type),
      services_(services),
      diagnostic_(diagnostic),
      view_(view),
      email_(std::move(email)) {}

void signin_viewmodel::show() { view_->replace_form(shared_from_this()); }

std::vector<Field> signin_viewmodel::fields() {
    using FK = FieldKind;
    std::vector<Field> fields = {
        form_element(0, -1, FK::label, "Get Up to 200 GB for Free!").size(field_size::large).color(5),
        form_element(1, -1, FK::label, "Sign Up Today").size(field_size::large).color(5),
        form_element(2, -1, FK::spacer, ""),
        form_element(3, signin_id::email, FK::input, "Email").subtype(FieldSubtype::email).width(-400),
        form_element(4, signin_id::password, FK::input, "Password").subtype(FieldSubtype::password).width(-400),
        form_element(5, signin_id::remember, FK::input, "Remember Me").subtype(FieldSubtype::checkbox).width(-400),
        form_element(6, signin_id::login, FK::button, "Login").width(-300),
        form_element(7, signin_id::sign_up, FK::button, "Sign Up Now!").required(false).width(-300),
        form_element(8, signin_id::forgot_password, FK::button, "Forgot Password").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void signin_viewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    form_view_ = form_view;
    generic_form_ = form;
    // This is the constructor's address at first; after a login attempt it is the one last typed,
    // since login() stores it in email_.
    if (generic_form_) generic_form_->set_value(signin_id::email, email_);
    if (form_view_) form_view_->set_title("Zelvo");
}

void signin_viewmodel::action(int id) {
    if (!generic_form_) return;
    // A failed login leaves its message at the Login button, so pressing Login again removes it
    // here before the new attempt.
    generic_form_->set_error(id, "");
    switch (id) {
        case signin_id::login:
            return login();
        case signin_id::sign_up:
            if (!form_view_) return;
            // Only a temporary pointer owns the new form here, so show() has to pass it to an
            // owner that keeps it.
            return std::make_shared<signup_subviewmodel>(ui_callback_, screen_type_, services_, diagnostic_,
                                                         form_view_, view_)
                ->show();
        case signin_id::forgot_password:
            return view_->open_url(password_recovery_url());
        default:
            return;
    }
}

void signin_viewmodel::login() {
    email_ = generic_form_->get_value(signin_id::email);
    const std::string password = generic_form_->get_value(signin_id::password);
    const bool remember = generic_form_->get_value(signin_id::remember) == "true";
    // Locked before the request goes out, so the unlocking in on_login comes later and Login is
    // disabled while the answer is awaited.
    generic_form_->set_enabled(-1, false);
    services_->login(email_, password, remember,
                     gui_callback(ui_callback_, weak_from_this(), &signin_viewmodel::on_login));
}

void signin_viewmodel::on_login(const std::string& error) {
    // The model's own text is not shown: it may name what was sent.
    if (!error.empty()) {
        generic_form_->set_error(signin_id::login, login_failed_text);
        generic_form_->set_enabled(-1, true);
        return;
    }
    hand_off();
}

void signin_viewmodel::hand_off() {
    // The member keeps the root folder alive, since the listing's callback does not run once that
    // viewmodel is released. The callback also reads the member, so it must not run before this
    // assignment is done.
    folder_viewmodel_ = load_root_folder(
        ui_callback_, screen_type_, services_, diagnostic_,
        while_alive(weak_from_this(), [](const std::shared_ptr<signin_viewmodel>& me) {
            show_main_screen(me->ui_callback_, me->screen_type_, me->services_, me->diagnostic_, me->view_,
                             me->folder_viewmodel_);
            // Closed last, after the explorer has been asked for; `me` keeps this object alive
            // through the call.
            me->generic_form_->close();
        }));
}

}  // namespace qv
