// The form description's defaults and their resolution to a screen's own.
#include <gtest/gtest.h>

#include "ui/form.h"

namespace qv {
namespace {

// Checks the values a Field holds when nothing sets them, then runs resolve_form_defaults over
// fields that are partly set. The form_default marker links the two tests: a field left alone
// carries it in size and align until the screen's own values replace it.
TEST(field, a_default_field_is_a_required_label_in_the_first_cell_with_the_form_defaults) {
    const Field f;
    EXPECT_EQ(f.row, 0);
    EXPECT_EQ(f.row_end, 1);
    EXPECT_EQ(f.column, 0);
    EXPECT_EQ(f.column_end, 1);
    EXPECT_EQ(f.id, -1);
    EXPECT_EQ(f.subtype, FieldSubtype::line);
    EXPECT_EQ(f.kind, FieldKind::label);
    EXPECT_EQ(f.text, "");
    EXPECT_TRUE(f.required);
    EXPECT_EQ(f.size, form_default);
    EXPECT_EQ(f.align, form_default);
    EXPECT_EQ(f.color, 7);
    EXPECT_EQ(f.weight, 0);
    EXPECT_EQ(f.width, 0);
}

TEST(field, only_the_form_default_size_and_alignment_are_replaced) {
    std::vector<Field> fields(3);
    fields[1].size = field_size::large;
    fields[1].align = field_align::right;
    fields[2].size = field_size::small;
    // Size and alignment are resolved separately: fields[2] keeps its small size yet becomes
    // centred, because only its alignment still holds form_default.
    resolve_form_defaults(fields, field_size::normal, field_align::centre);

    EXPECT_EQ(fields[0].size, field_size::normal);
    EXPECT_EQ(fields[0].align, field_align::centre);
    EXPECT_EQ(fields[1].size, field_size::large);
    EXPECT_EQ(fields[1].align, field_align::right);
    EXPECT_EQ(fields[2].size, field_size::small);
    EXPECT_EQ(fields[2].align, field_align::centre);
}

}  // namespace
}  // namespace qv
