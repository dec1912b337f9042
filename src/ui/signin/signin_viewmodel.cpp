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
    auto make = [](int row, int id, FieldKind kind, FieldSubtype subtype, const char* text, bool required, int size,
                   int color, int width) {
        Field field = form_element(row, id, kind, text);
        field.subtype = subtype;
        field.required = required;
        field.size = size;
        field.color = color;
        field.width = width;
        return field;
    };
    constexpr int D = form_default;
    constexpr auto line = FieldSubtype::line;
    std::vector<Field> fields = {
        make(0, -1, FieldKind::label, line, "Get Up to 200 GB for Free!", true, field_size::large, 5, 0),
        make(1, -1, FieldKind::label, line, "Sign Up Today", true, field_size::large, 5, 0),
        make(2, -1, FieldKind::spacer, line, "", true, D, 7, 0),
        make(3, signin_id::email, FieldKind::input, FieldSubtype::email, "Email", true, D, 7, -400),
        make(4, signin_id::password, FieldKind::input, FieldSubtype::password, "Password", true, D, 7, -400),
        make(5, signin_id::remember, FieldKind::input, FieldSubtype::checkbox, "Remember Me", true, D, 7, -400),
        make(6, signin_id::login, FieldKind::button, line, "Login", true, D, 7, -300),
        make(7, signin_id::sign_up, FieldKind::button, line, "Sign Up Now!", false, D, 7, -300),
        make(8, signin_id::forgot_password, FieldKind::button, line, "Forgot Password", false, D, 7, -300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void signin_viewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    form_view_ = form_view;
    generic_form_ = form;
    if (generic_form_) generic_form_->set_value(signin_id::email, email_);
    if (form_view_) form_view_->set_title("Zelvo");
}

void signin_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    switch (id) {
        case signin_id::login:
            return login();
        case signin_id::sign_up:
            if (!form_view_) return;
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
    generic_form_->set_enabled(-1, false);
    std::weak_ptr<signin_viewmodel> self = weak_from_this();
    services_->login(email_, password, remember, [ui = ui_callback_, self](std::string error) {
        post_to_gui(ui, [self, error = std::move(error)] {
            if (auto me = self.lock()) me->on_login(error);
        });
    });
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
    std::weak_ptr<signin_viewmodel> self = weak_from_this();
    folder_viewmodel_ = load_root_folder(ui_callback_, screen_type_, services_, diagnostic_, [self] {
        auto me = self.lock();
        if (!me) return;
        show_main_screen(me->ui_callback_, me->screen_type_, me->services_, me->diagnostic_, me->view_,
                         me->folder_viewmodel_);
        me->generic_form_->close();
    });
}

}  // namespace qv
