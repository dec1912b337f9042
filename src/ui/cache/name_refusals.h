// What the create-folder and rename forms show for a name they refuse
// themselves, before anything is sent, and for the model's refusal of a
// name without a letter or digit.
#pragma once

#include <string_view>

namespace qv {

extern const char* const no_alphanumeric_text;  // "Enter a name containing an alphanumeric character"
extern const char* const slash_in_name_text;    // a name holding "/"

// The refusal of `name` as a new name, nullptr when it may be sent: a name
// holding "/" always, one of white space only where `blank_refused`.
const char* name_refusal(std::string_view name, bool blank_refused);

}  // namespace qv
