/*
 * Drives the registration form from one entry point, action, which clears stale texts, validates
 * the element concerned and then starts a request if the id belongs to one of the two request
 * buttons. Each request writes a waiting text, and its reply handler later overwrites or clears
 * that text. The form pointers are filled by on_load, so action does nothing before then, and the
 * reply handlers rely on a request having started from a loaded form.
 */
#include "ui/signin/signup_subviewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/post_to_gui.h"
#include "ui/signin/signup_checks.h"
#include "ui/signin/signup_layouts.h"
#include "ui/signin/signup_success_vm.h"

namespace qv {

namespace {

const char registration_failed[] = "Registration failed";

// The service's own explanation of a refused registration, unless it is
// empty or repeats the password that was sent (a service that echoes the
// request must not put the password on the screen).
std::string refusal_text(const std::string& message, const std::string& password) {
    // Example: for the password "abc", the message "abc is too short" is replaced by the fixed
    // text, while "Too short" is passed on. The search is for the exact, case-sensitive text.
    if (message.empty()) return registration_failed;
    // The empty test is needed because find("") matches at position 0, which would replace every
    // message.
    if (!password.empty() && message.find(password) != std::string::npos) return registration_failed;
    return message;
}

}  // namespace

// The layout is built once and kept, so fields() and the validation in action work from the same
// descriptions.
signup_subviewmodel::signup_subviewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                         services* services, Diagnostic* diagnostic,
                                         const std::shared_ptr<FormView>& parent_form_view,
                                         const std::shared_ptr<View>& view)
    : ui_callback_(ui_callback),
      screen_type_(screen_type),
      services_(services),
      diagnostic_(diagnostic),
      parent_form_view_(parent_form_view),
      view_(view),
      fields_(signup_fields(screen_type)) {}

// The parent's FormView does the opening; this form's own view arrives separately through on_load.
void signup_subviewmodel::show() { parent_form_view_->open_form(shared_from_this()); }

void signup_subviewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    form_ = form;
    form_view_ = form_view;
    if (form_view_) form_view_->set_title("Sign Up");
}

void signup_subviewmodel::action(int id) {
    if (!form_) return;
    // This comes before validation, so a result left from an earlier attempt disappears even when
    // the action goes no further.
    form_->set_value(signup_id::status_line, "");
    // The availability answer belonged to the previous name, so an edit of the name withdraws it.
    if (id == signup_id::forum_name) form_->set_value(signup_id::availability_line, "");
    // Ids of zero or below skip both the clearing of the error and the validation.
    if (id > 0) {
        form_->set_error(id, "");
        // For the two request buttons this is the gate: a false result means no request is
        // started.
        if (!validate_signup(*form_, fields_, id)) return;
    }
    if (id == signup_id::check_availability) check_availability();
    if (id == signup_id::register_button) register_account();
}

void signup_subviewmodel::check_availability() {
    const std::string name = form_->get_value(signup_id::forum_name);
    if (name.empty()) return form_->set_error(signup_id::forum_name, "Please enter a forum name");
    form_->set_value(signup_id::availability_line, "Checking availability...");
    // The status is dropped here, so the message is shown in the availability line whatever the
    // outcome was.
    services_->is_forum_name_availible(
        name, gui_callback(ui_callback_, weak_from_this(),
                           [](const std::shared_ptr<signup_subviewmodel>& me, http_status, std::string message) {
                               me->on_availability(message);
                           }));
}

void signup_subviewmodel::on_availability(const std::string& message) {
    form_->set_value(signup_id::availability_line, message);
}

void signup_subviewmodel::register_account() {
    const std::string password = form_->get_value(signup_id::password);
    // The passwords are compared before the terms are looked at, so when both are wrong only the
    // mismatch is reported. Both errors appear at the Register button.
    if (password != form_->get_value(signup_id::repeated_password))
        return form_->set_error(signup_id::register_button, "Passwords must match");
    if (form_->get_value(signup_id::terms) != "true")
        return form_->set_error(signup_id::register_button, "Please accept the terms");

    const std::string forum_name = form_->get_value(signup_id::forum_name);
    const std::string email = form_->get_value(signup_id::email);
    const std::string name = form_->get_value(signup_id::name);
    form_->set_value(signup_id::status_line, "Contacting Zelvo...");
    // The e-mail and password are captured by value: the inputs can change while the request runs,
    // but the reply must be handled with what was actually sent. The password is needed again only
    // to filter a refusal message.
    services_->signup(email, name, forum_name, password,
                      gui_callback(ui_callback_, weak_from_this(),
                                   [email, password](const std::shared_ptr<signup_subviewmodel>& me,
                                                     http_status status, std::string message) {
                                       me->on_registered(status, message, email, password);
                                   }));
}

void signup_subviewmodel::on_registered(http_status status, const std::string& message, const std::string& email,
                                        const std::string& password) {
    form_->set_value(signup_id::status_line, "");
    // Only bad_request shows the service's own words, filtered by refusal_text. In this call
    // not_found means that the account details are taken, and any other failure gets the general
    // text.
    switch (status) {
        case http_status::ok:
            // The form's own view is used, not the parent's, so the success screen takes this
            // form's place. view_ is passed along for the sign-in form that follows.
            form_view_->replace_form(std::make_shared<signup_success_vm>(ui_callback_, screen_type_, services_,
                                                                         diagnostic_, view_, email));
            return;
        case http_status::not_found:
            return form_->set_error(signup_id::register_button, "The email or name already exists");
        case http_status::bad_request:
            return form_->set_error(signup_id::register_button, refusal_text(message, password));
        default:
            return form_->set_error(signup_id::register_button, registration_failed);
    }
}

}  // namespace qv
