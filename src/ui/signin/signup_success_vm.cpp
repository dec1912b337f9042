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
    auto make = [](int row, int id, FieldKind kind, const char* text, int size, int color, int width) {
        Field field = form_element(row, id, kind, text);
        field.size = size;
        field.color = color;
        field.width = width;
        return field;
    };
    std::vector<Field> fields = {
        make(0, -1, FieldKind::label, "Sign up was successful!", field_size::large, 5, 0),
        make(1, -1, FieldKind::spacer, "", form_default, 7, 0),
        make(2, -1, FieldKind::label,
             "We have sent you an email with an activation link. Please open the email and follow the steps to "
             "activate your account. Once your account is activated, return here and sign in.",
             form_default, 7, -600),
        make(3, 0, FieldKind::button, "Continue", form_default, 7, -300),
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

void signup_success_vm::action(int) {
    std::make_shared<signin_viewmodel>(ui_callback_, screen_type_, services_, diagnostic_, view_, email_)->show();
}

}  // namespace qv
