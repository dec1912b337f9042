/*
 * Runs the Settings form and carries its events to the platform, the services or a further form.
 * on_load stores the form and its view and copies the current logging state onto the elements;
 * action() needs that stored form and picks the work by element id. Cancelling answers through a
 * callback, whereas the logging switch is handled within the call. The log viewer and the about
 * screen are made anew at each opening.
 */
#include "ui/settings/settings_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/form_element.h"
#include "ui/post_to_gui.h"
#include "ui/settings/about_viewmodel.h"
#include "ui/settings/viewlog_viewmodel.h"

namespace qv {

// Zero and one have wordings of their own; a count of 3 gives "3 tasks were cancelled".
std::string cancelled_tasks_text(unsigned long count) {
    if (count == 0) return "Not a single active task was found";
    if (count == 1) return "One task was cancelled";
    return std::to_string(count) + " tasks were cancelled";
}

// services is kept as a bare pointer and used long after construction, so it has to outlive this
// screen.
settings_viewmodel::settings_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                       services* services, Diagnostic* diagnostic, const std::shared_ptr<View>& view)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services), diagnostic_(diagnostic), view_(view) {}

std::vector<Field> settings_viewmodel::fields() {
    using FK = FieldKind;
    std::vector<Field> fields{
        form_element(0, -1, FK::label, "Cancel downloads, uploads and delete operations currently in progress.")
            .size(field_size::small)
            .width(-500),
        form_element(1, settings_id::cancel_all, FK::button, "Cancel All").width(-200),
        form_element(2, -1, FK::label,
                     "We may ask you to help us identify issues with your app by enabling logging.")
            .size(field_size::small)
            .width(-500),
        form_element(3, settings_id::logging, FK::input, "Enable Logging").subtype(FieldSubtype::checkbox),
        form_element(4, settings_id::view_log, FK::button, "View Log").width(-200),
        form_element(5, settings_id::about, FK::button, "About").width(-200),
    };
    // Runs after the list is built: the small size set on the two long labels stays, and the other
    // elements become normal.
    resolve_form_defaults(fields, field_size::normal, field_align::centre);
    return fields;
}

void settings_viewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                 const std::shared_ptr<GenericForm>& form) {
    services_->platform().log(info, __LINE__, __FILE__, "onload");
    if (!form_view && !form) return;
    form_view_ = form_view;
    generic_form_ = form;
    if (form_view_) form_view_->set_title("Settings");
    // The checkbox follows the platform's actual state rather than the stored setting, and View
    // Log is enabled only while logging is on.
    const bool on = services_->platform().logging_enabled();
    generic_form_->set_value(settings_id::logging, on ? "true" : "false");
    generic_form_->set_enabled(settings_id::view_log, on);
}

void settings_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    switch (id) {
        case settings_id::about:
            if (form_view_) form_view_->open_form(std::make_shared<about_viewmodel>(ui_callback_, screen_type_, services_));
            return;
        case settings_id::cancel_all:
            return cancel_all();
        case settings_id::logging:
            return switch_logging();
        case settings_id::view_log:
            if (form_view_)
                form_view_->open_form(std::make_shared<viewlog_viewmodel>(ui_callback_, screen_type_, services_, view_));
            return;
        default:
            return;
    }
}

// The form stays enabled while the count is awaited; the lambda then gets a strong pointer that
// holds this screen for the message.
void settings_viewmodel::cancel_all() {
    services_->cancel_networkoperations(gui_callback(
        ui_callback_, weak_from_this(), [](const std::shared_ptr<settings_viewmodel>& me, unsigned long count) {
            me->generic_form_->show_message(cancelled_tasks_text(count));
        }));
}

void settings_viewmodel::switch_logging() {
    const std::string value = generic_form_->get_value(settings_id::logging);
    // Any value but "true", an empty one included, counts as off. Ticking the box turns the
    // platform log on, enables View Log and stores the text "true".
    const bool on = value == "true";
    // Switching on puts the old "error.log" in front of the log once it has
    // been read; switching off drops the log and empties the file.
    services_->platform().set_logging(on);
    generic_form_->set_enabled(settings_id::view_log, on);
    view_->set_setting("logging_enabled", value);
}

}  // namespace qv
