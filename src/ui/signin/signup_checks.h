// The registration form's own checks, run before Register goes on: the
// e-mail rule on every filled-in e-mail input. The renderer's check of
// required inputs has already passed when these run.
#pragma once

#include <string>
#include <vector>

#include "ui/form.h"

namespace qv {

extern const char invalid_email_text[];  // "Please enter a valid email"

// "" when the address passes, else invalid_email_text. Only the first at sign
// and the first full stop after it are looked at: the at sign may be neither
// the first nor the last byte, and the full stop may neither follow it
// directly nor be the last byte.
std::string email_error(const std::string& address);

// Whether the action of element `id` may go on. Only a required button is
// checked: then every e-mail input that holds a value gets its error set (or
// cleared) by the rule above, every other input of the form has its error
// cleared, and the answer is true when no e-mail input failed. Empty e-mail
// inputs are left alone. Every input is visited, a failure does not stop the walk.
bool validate_signup(GenericForm& form, const std::vector<Field>& fields, int id);

}  // namespace qv
