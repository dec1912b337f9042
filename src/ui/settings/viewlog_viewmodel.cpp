#include "ui/settings/viewlog_viewmodel.h"

#include "model/services.h"
#include "ui/form_element.h"

namespace qv {

viewlog_viewmodel::viewlog_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                                     services* services, const std::shared_ptr<View>& view)
    : ui_callback_(ui_callback), screen_type_(screen_type), services_(services), view_(view) {}

std::vector<Field> viewlog_viewmodel::fields() {
    // The button keeps the usual size and stays centred; the log is small
    // text aligned left. A log may be megabytes long: it is shown in a view
    // that scrolls.
    std::vector<Field> fields{
        form_element(0, viewlog_id::copy, FieldKind::button, "Copy to Clipboard")
            .size(field_size::normal)
            .align(field_align::centre),
        form_element(1, viewlog_id::log, FieldKind::label, "").subtype(FieldSubtype::multiline),
    };
    resolve_form_defaults(fields, field_size::small, field_align::left);
    return fields;
}

void viewlog_viewmodel::on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) {
    if (!form_view && !form) return;
    generic_form_ = form;
    if (form_view) form_view->set_title("Log");
    const std::string log = services_->platform().log_text();
    generic_form_->set_enabled(viewlog_id::copy, true);
    generic_form_->set_value(viewlog_id::log, log);
}

void viewlog_viewmodel::action(int id) {
    if (!generic_form_) return;
    generic_form_->set_error(id, "");
    if (id == viewlog_id::copy) view_->copy_to_clipboard(services_->platform().log_text());
}

}  // namespace qv
