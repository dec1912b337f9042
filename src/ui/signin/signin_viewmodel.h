// The sign-in form: e-mail, password, "Remember Me", and the buttons
// "Login", "Sign Up Now!" and "Forgot Password". A successful login hands
// over to the main screen once the root folder's first listing has been
// applied (main_screen_handoff.h).
//
// GUI thread throughout; the login's answer comes back through post_to_gui to
// a weakly held form, so an answer after the form was let go does nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;
class folder_subviewmodel;

// Element ids of the sign-in form; 1 to 6 are consecutive so that
// set_enabled(-1, ...) reaches them all.
namespace signin_id {
constexpr int email = 1;
constexpr int password = 2;
constexpr int remember = 3;
constexpr int login = 4;
constexpr int sign_up = 5;
constexpr int forgot_password = 6;
}  // namespace signin_id

extern const char login_failed_text[];  // "Login failed. Please try again."

class signin_viewmodel : public FormViewmodel, public std::enable_shared_from_this<signin_viewmodel> {
public:
    // `email` fills the e-mail input when the form is shown.
    signin_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                     Diagnostic* diagnostic, const std::shared_ptr<View>& view, std::string email);

    // Shows this form full-window through View::replace_form; the object must
    // be owned by a shared pointer (std::bad_weak_ptr otherwise).
    void show();

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;
    bool reserved_flag_7() override { return true; }

private:
    void login();
    void on_login(const std::string& error);
    void hand_off();

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    std::shared_ptr<View> view_;
    std::string email_;
    std::shared_ptr<FormView> form_view_;
    std::shared_ptr<GenericForm> generic_form_;
    std::shared_ptr<folder_subviewmodel> folder_viewmodel_;  // the root folder, once a login succeeded
};

}  // namespace qv
