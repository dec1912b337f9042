/*
 * Shows a fixed confirmation with one button and turns any action into a new sign-in form. The
 * constructor stores everything that form will need, including the e-mail address, and action
 * passes it on unchanged.
 */
#include "ui/signin/signup_success_vm.h"

#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/signin/signin_viewmodel.h"

namespace qv {

signup_success_vm::signup_success_vm(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                     services* services, Diagnostic* diagnostic, const std::shared_ptr<View>& view,
                                     std::string email)
    : ui_callback_(ui_callback),
      screen_type_(screen_type),
      services_(services),
      diagnostic_(diagnostic),
      view_(view),
      email_(std::move(email)) {}

std::vector<Field> signup_success_vm::fields() {
    using FK = FieldKind;
    // The texts and the spacer carry id -1 and the button id 0; action ignores its argument, so
    // these ids need not be told apart.
    std::vector<Field> fields = {
        form_element(0, -1, FK::label, "Sign up was successful!").size(field_size::large).color(5),
        form_element(1, -1, FK::spacer, ""),
        form_element(2, -1, FK::label,
                     "We have sent you an email with an activation link. Please open the email and follow the steps "
                     "to activate your account. Once your account is activated, return here and sign in.")
            .width(-600),
        form_element(3, 0, FK::button, "Continue").width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void signup_success_vm::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    form_ = form;
    form_view_ = form_view;
    if (form_view_) form_view_->set_title("Activate Account");
}

// Each call builds another sign-in form. The shared pointer made here is a temporary, so the form
// outlives this statement only through references taken during show().
void signup_success_vm::action(int) {
    std::make_shared<signin_viewmodel>(ui_callback_, screen_type_, services_, diagnostic_, view_, email_)->show();
}

}  // namespace qv
