/*
 * Fills in the screen's own size and alignment wherever a field still carries form_default,
 * independently of each other.
 */
#include "ui/form.h"

namespace qv {

void resolve_form_defaults(std::vector<Field>& fields, int default_size, int default_align) {
    for (auto& field : fields) {
        if (field.size == form_default) field.size = default_size;
        if (field.align == form_default) field.align = default_align;
    }
}

}  // namespace qv
