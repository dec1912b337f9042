/*
 * Runs the remembered sign-in as a chain of callbacks. on_load fills the rendered elements and
 * sends the login; on_login then either turns the page into a failure notice with a working button
 * or starts loading the root folder, whose callback brings up the main screen and closes this one.
 * The later steps share generic_form_, which on_load sets before it sends the login.
 */
#include "ui/loading/loading_subviewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/signin/main_screen_handoff.h"

namespace qv {

// Shown for every login error; the error string that on_login receives is only tested for being
// empty.
const char automatic_login_failed_text[] =
    "Failed to sign in to Zelvo. Please make sure that you are connected to the Internet and that you can browse "
    "the Web.";

loading_subviewmodel::loading_subviewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                           services* services, Diagnostic* diagnostic,
                                           const std::shared_ptr<View>& view, std::string email, std::string password,
                                           std::function<void(bool)> on_done)
    : ui_callback_(ui_callback),
      screen_type_(screen_type),
      services_(services),
      diagnostic_(diagnostic),
      view_(view),
      email_(std::move(email)),
      password_(std::move(password)),
      on_done_(std::move(on_done)) {}

void loading_subviewmodel::show() { view_->replace_form(shared_from_this()); }

std::vector<Field> loading_subviewmodel::fields() {
    using FK = FieldKind;
    // Row and id are independent: the heading stands in row 0 but has id 5. The e-mail and failure
    // labels start blank and are filled in once the form is rendered.
    std::vector<Field> fields = {
        form_element(0, loading_id::heading, FK::label, "Logging in").size(field_size::large).color(5),
        form_element(1, loading_id::email, FK::label, ""),
        form_element(2, loading_id::failure, FK::label, "").color(6).width(-400),
        form_element(3, loading_id::button, FK::button, "Please wait...").width(-400),
    };
    // The heading keeps its large size; the other three take normal, and all four are centred.
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void loading_subviewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                   const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    // Without a form (the dialog-closed notice) there is nowhere to show a result.
    if (!form) return;
    // Must be kept before the login is sent, because on_login uses it without a test.
    generic_form_ = form;
    generic_form_->set_value(loading_id::email, email_);
    generic_form_->set_enabled(loading_id::button, false);
    if (form_view) form_view->set_title("Zelvo");

    // "Remember" stays set so that the password is remembered again.
    services_->login(email_, password_, true,
                     gui_callback(ui_callback_, weak_from_this(), &loading_subviewmodel::on_login));
}

void loading_subviewmodel::on_login(const std::string& error) {
    if (!error.empty()) {
        generic_form_->set_value(loading_id::failure, automatic_login_failed_text);
        generic_form_->set_value(loading_id::button, "Login Again");
        generic_form_->set_enabled(loading_id::button, true);
        return;
    }
    generic_form_->set_value(loading_id::heading, "Loading");
    generic_form_->set_value(loading_id::email, "Directory");
    // The callback passes folder_viewmodel_ on to the main screen, so this assignment has to be
    // complete before the callback runs.
    folder_viewmodel_ = load_root_folder(
        ui_callback_, screen_type_, services_, diagnostic_,
        while_alive(weak_from_this(), [](const std::shared_ptr<loading_subviewmodel>& me) {
            // The root is told first, then the main screen is put up, and this form closes last.
            // The shared pointer me keeps this object alive through all three steps.
            me->on_done_(true);
            show_main_screen(me->ui_callback_, me->screen_type_, me->services_, me->diagnostic_, me->view_,
                             me->folder_viewmodel_);
            me->generic_form_->close();
        }));
}

void loading_subviewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    if (id != loading_id::button) return;
    generic_form_->close();
    auto on_done = on_done_;  // closing may release this screen
    on_done(false);
}

}  // namespace qv
