// The registration form, opened above the sign-in form by "Sign Up Now!".
// Check Availability asks the account service whether the forum name is
// free; Register checks the entries in a fixed order and sends the
// registration, and an accepted one replaces the form with the success screen.
//
// GUI thread throughout; the services' answers come back through post_to_gui
// to a weakly held screen, so a reply after the screen was let go does nothing.
// Nothing is disabled while a request runs: every press sends again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/http_status.h"
#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;

class signup_subviewmodel : public FormViewmodel, public std::enable_shared_from_this<signup_subviewmodel> {
public:
    // parent_form_view is the FormView of the sign-in form that opens this one.
    signup_subviewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                        Diagnostic* diagnostic, const std::shared_ptr<FormView>& parent_form_view,
                        const std::shared_ptr<View>& view);

    // Opens this form above the sign-in form; the object must be owned by a
    // shared pointer (std::bad_weak_ptr otherwise).
    void show();

    void action(int id) override;
    std::vector<Field> fields() override { return fields_; }
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

private:
    void check_availability();
    void register_account();
    void on_availability(const std::string& message);
    void on_registered(http_status status, const std::string& message, const std::string& email,
                       const std::string& password);

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    std::shared_ptr<FormView> parent_form_view_;
    std::shared_ptr<View> view_;
    std::shared_ptr<GenericForm> form_;
    std::shared_ptr<FormView> form_view_;
    std::vector<Field> fields_;
};

}  // namespace qv
