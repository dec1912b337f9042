/*
 * Decides whether a pressed element calls for a check and, if so, applies the e-mail rule to the
 * form's inputs, writing each result onto the form as it goes.
 */
#include "ui/signin/signup_checks.h"

namespace qv {

const char invalid_email_text[] = "Please enter a valid email";

std::string email_error(const std::string& address) {
    const size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) return invalid_email_text;
    const size_t stop = address.find('.', at + 1);
    if (stop == std::string::npos || stop == at + 1 || stop + 1 == address.size()) return invalid_email_text;
    return "";
}

bool validate_signup(GenericForm& form, const std::vector<Field>& fields, int id) {
    const Field* acting = nullptr;
    for (const auto& field : fields) {
        if (field.id == id) {
            acting = &field;
            break;
        }
    }
    // An unknown id, or a button that is not required, such as "Check Availability", goes on
    // without touching any error.
    if (!acting || acting->kind != FieldKind::button || !acting->required) return true;

    bool passed = true;
    for (const auto& field : fields) {
        if (field.id <= 0 || field.kind != FieldKind::input) continue;
        if (field.subtype != FieldSubtype::email) {
            form.set_error(field.id, "");
            continue;
        }
        const std::string value = form.get_value(field.id);
        if (value.empty()) continue;
        const std::string error = email_error(value);
        form.set_error(field.id, error);
        if (!error.empty()) passed = false;
    }
    return passed;
}

}  // namespace qv
