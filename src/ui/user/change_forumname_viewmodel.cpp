/*
 * Runs two requests for one form: reading the profile and changing the name. Loading starts a
 * read, and a successful change starts another, so the displayed name is always taken from a
 * profile reply and not from the input. Each request has its own progress label, which lets one
 * finish without wiping the other's text. Replies use the form stored by on_load.
 */
#include "ui/user/change_forumname_viewmodel.h"

#include <string>
#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/user/account_texts.h"

namespace qv {

change_forumname_viewmodel::change_forumname_viewmodel(const std::shared_ptr<UiCallback>& ui_callback,
                                                       ScreenType screen_type, services* services)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services) {}

std::vector<Field> change_forumname_viewmodel::fields() {
    using FK = FieldKind;
    // The first argument is the row and the second the id; the ids do not follow the row order, so
    // rows can move without touching the handlers.
    std::vector<Field> fields{
        form_element(0, forumname_id::change_progress, FK::label, "").color(4),
        form_element(1, forumname_id::read_progress, FK::label, "").color(4),
        form_element(2, forumname_id::current_name, FK::label, "").color(5),
        form_element(3, forumname_id::name_input, FK::input, "Forum Name").width(-300),
        form_element(4, forumname_id::change, FK::button, "Change").width(-300),
        form_element(5, forumname_id::cancel, FK::button, "Cancel").required(false).width(-300),
    };
    resolve_form_defaults(fields, field_size::normal, field_align::left);
    return fields;
}

void change_forumname_viewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                         const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form_view) form_view->set_title("Forum Name");
    refresh_forum_name();
}

void change_forumname_viewmodel::refresh_forum_name() {
    // This method is public and can be called before on_load has stored a form.
    if (!generic_form_) return;
    generic_form_->set_value(forumname_id::read_progress, "Fetching forum name...");
    services_->get_user_profile(
        gui_callback(ui_callback_, weak_from_this(), &change_forumname_viewmodel::on_profile));
}

void change_forumname_viewmodel::on_profile(http_status status, const account_user_profile& profile) {
    if (status == http_status::ok) {
        // An empty name in a successful reply is a valid answer, not an error, so the progress
        // label keeps a statement instead of being cleared.
        if (profile.forum_username.empty()) {
            generic_form_->set_value(forumname_id::read_progress, "You do not currently have a forum name");
        } else {
            generic_form_->set_value(forumname_id::current_name, profile.forum_username);
            generic_form_->set_value(forumname_id::read_progress, "");
        }
        return;
    }
    // No element of this form has the id -1, so the error is not tied to a single input or button.
    generic_form_->set_error(-1, account_error_text(status, profile_read_failed_text));
    generic_form_->set_value(forumname_id::read_progress, "Failed to fetch forum name");
}

void change_forumname_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    if (id == forumname_id::change)
        change();
    else if (id == forumname_id::cancel)
        generic_form_->close();
}

void change_forumname_viewmodel::change() {
    const std::string name = generic_form_->get_value(forumname_id::name_input);
    generic_form_->set_value(forumname_id::change_progress, "Changing Forum Name...");
    // Change stays disabled until on_changed runs; Cancel remains usable meanwhile.
    generic_form_->set_enabled(forumname_id::change, false);
    services_->change_forumname(name,
                                gui_callback(ui_callback_, weak_from_this(), &change_forumname_viewmodel::on_changed));
}

void change_forumname_viewmodel::on_changed(http_status status) {
    // The button and label are restored before the status is examined, because both outcomes need
    // it. On success the refresh then puts its own text in the read label; on failure the typed
    // name is left in the input for another try.
    generic_form_->set_enabled(forumname_id::change, true);
    generic_form_->set_value(forumname_id::change_progress, "");
    if (status == http_status::ok) return refresh_forum_name();
    generic_form_->set_error(-1, account_error_text(status, "Failed to change forum name"));
}

}  // namespace qv
