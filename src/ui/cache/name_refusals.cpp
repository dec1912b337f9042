#include "ui/cache/name_refusals.h"

#include "model/object_name.h"

namespace qv {

const char* const no_alphanumeric_text = "Enter a name containing an alphanumeric character";
const char* const slash_in_name_text = "A name cannot contain a slash (/)";

const char* name_refusal(std::string_view name, bool blank_refused) {
    // The store would take the name for folders and the object would land elsewhere.
    if (names_a_path(name)) return slash_in_name_text;
    // A name of white space alone would make a row that shows blank.
    if (blank_refused && blank_name(name)) return no_alphanumeric_text;
    return nullptr;
}

}  // namespace qv
