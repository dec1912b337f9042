// A shorthand for the form descriptions of the screens: one element on its own
// grid row, spanning column 0 to 1, every other member left at Field's
// default until the screen sets it.
#pragma once

#include <string>
#include <utility>

#include "ui/form.h"

namespace qv {

inline Field form_element(int row, int id, FieldKind kind, std::string text) {
    Field field;
    field.row = row;
    field.row_end = row + 1;
    field.id = id;
    field.kind = kind;
    field.text = std::move(text);
    return field;
}

}  // namespace qv
