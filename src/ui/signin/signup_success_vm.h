// The screen shown after the account service accepted a registration: it
// asks the user to activate the account and leads, with "Continue" (or any
// action), to a fresh sign-in form holding the registered e-mail address.
// It sends nothing to any service. GUI thread only.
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

class signup_success_vm : public FormViewmodel, public std::enable_shared_from_this<signup_success_vm> {
public:
    signup_success_vm(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                      Diagnostic* diagnostic, const std::shared_ptr<View>& view, std::string email);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

private:
    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    std::shared_ptr<View> view_;
    std::string email_;
    std::shared_ptr<GenericForm> form_;
    std::shared_ptr<FormView> form_view_;
};

}  // namespace qv
