// The one builder of the screens' form tables: an element on its own grid
// row, spanning column 0 to 1, with every column a table does not name left
// at Field's default. A table row names only what differs:
//   form_element(1, name_input, FieldKind::input, "Folder Name").width(-400)
#pragma once

#include <string>
#include <utility>

#include "ui/form.h"

namespace qv {

class form_element {
public:
    form_element(int row, int id, FieldKind kind, std::string text) {
        field_.row = row;
        field_.row_end = row + 1;
        field_.id = id;
        field_.kind = kind;
        field_.text = std::move(text);
    }

    form_element& subtype(FieldSubtype value) { return set(field_.subtype, value); }
    form_element& required(bool value) { return set(field_.required, value); }
    form_element& size(int value) { return set(field_.size, value); }
    form_element& align(int value) { return set(field_.align, value); }
    form_element& color(int value) { return set(field_.color, value); }
    form_element& weight(int value) { return set(field_.weight, value); }
    form_element& width(int value) { return set(field_.width, value); }

    operator Field() const& { return field_; }
    operator Field() && { return std::move(field_); }

private:
    template <typename T>
    form_element& set(T& member, T value) {
        member = value;
        return *this;
    }

    Field field_;
};

}  // namespace qv
