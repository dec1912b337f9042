/*
 * Builds the registration form's field list from one of three constant tables, chosen by screen
 * type. Each table row becomes one Field through build(), and signup_fields then fills in the
 * sizes and alignments the table left open. The tables differ in grouping, widths and some wording
 * but give the same ids, 1 to 11, to the same elements, so code that goes by id works with each of
 * them. A new element therefore needs the same id in all three.
 */
#include "ui/signin/signup_layouts.h"

#include "ui/form_element.h"

namespace qv {

namespace {

// Marks a size or alignment left open, to be filled in by resolve_form_defaults at the end of
// signup_fields.
constexpr int D = form_default;
constexpr FieldKind label = FieldKind::label;
constexpr FieldKind spacer = FieldKind::spacer;
constexpr FieldKind input = FieldKind::input;
constexpr FieldKind button = FieldKind::button;
constexpr FieldSubtype line = FieldSubtype::line;
constexpr FieldSubtype email = FieldSubtype::email;
constexpr FieldSubtype password = FieldSubtype::password;
constexpr FieldSubtype checkbox = FieldSubtype::checkbox;

// The tables fill this by position, so the member order is fixed. Six members are int, and
// swapping two of their values, such as size and align, still compiles.
struct layout_row {
    int row;
    int id;
    FieldKind kind;
    FieldSubtype subtype;
    const char* text;
    bool required;
    int size;
    int align;
    int color;
    int width;
};

const char welcome[] = "Welcome to Zelvo! Please enter your details below to register.";
const char promo_below[] = "If you have a promo code, please enter it below.";
const char promo_here[] = "If you have a promo code, please enter it here.";

// Elements with the same row number belong together: row 5 holds the forum name and its button at
// -200 each, which add up to the -400 of a single input such as Email. Labels 9 and 10 start empty
// but have ids, so text can be set on them later.
const layout_row desktop_layout[] = {
    {0, -1, label, line, welcome, true, D, D, 5, -400},
    {1, -1, spacer, line, "", true, D, D, 7, 0},
    {2, 1, input, email, "Email", true, D, D, 7, -400},
    {3, 2, input, line, "Name", true, D, D, 7, -400},
    {4, 9, label, line, "", true, field_size::small, D, 5, -400},
    {5, 3, input, line, "Prefered Forum Name", true, D, D, 7, -200},
    {5, 4, button, line, "Check Availability", false, D, D, 7, -200},
    {6, 5, input, password, "Password", true, D, D, 7, -200},
    {6, 6, input, password, "Repeat Password", true, D, D, 7, -200},
    {7, 7, input, checkbox, "I agree to the Terms", true, D, D, 7, -400},
    {8, -1, label, line, promo_below, true, D, D, 7, -400},
    {9, 11, input, line, "Promo Code", false, D, D, 7, -400},
    {10, 10, label, line, "", true, D, D, 5, 0},
    {11, 8, button, line, "Register", true, D, field_align::centre, 7, -300},
};

// One element to each row, numbered 0 to 13. Register leaves its alignment open because the
// default used with this table is centre.
const layout_row stacked_layout[] = {
    {0, -1, label, line, welcome, true, D, D, 5, 0},
    {1, -1, spacer, line, "", true, D, D, 7, 0},
    {2, 1, input, email, "Email", true, D, D, 7, -400},
    {3, 2, input, line, "Name", true, D, D, 7, -400},
    {4, 3, input, line, "Prefered Forum Username", true, D, D, 7, -400},
    {5, 9, label, line, "", true, D, D, 5, 0},
    {6, 4, button, line, "Check Availability", false, D, D, 7, -300},
    {7, 5, input, password, "Password", true, D, D, 7, -400},
    {8, 6, input, password, "Repeat Password", true, D, D, 7, -400},
    {9, 7, input, checkbox, "I agree to the Terms", true, D, D, 7, -400},
    {10, -1, label, line, promo_below, true, D, D, 7, -400},
    {11, 11, input, line, "Promo Code", false, D, D, 7, -300},
    {12, 10, label, line, "", true, D, D, 5, 0},
    {13, 8, button, line, "Register", true, D, D, 7, -300},
};

// Rows 2, 4, 5 and 7 hold two elements of -200 each, which brings 14 elements into 10 rows.
const layout_row paired_layout[] = {
    {0, -1, label, line, welcome, true, D, D, 5, -400},
    {1, -1, spacer, line, "", true, D, D, 7, 0},
    {2, 1, input, email, "Email", true, D, D, 7, -200},
    {2, 2, input, line, "Name", true, D, D, 7, -200},
    {3, 9, label, line, "", true, D, D, 5, 0},
    {4, 3, input, line, "Prefered Forum Name", true, D, D, 7, -200},
    {4, 4, button, line, "Check Availability", false, D, D, 7, -200},
    {5, 5, input, password, "Password", true, D, D, 7, -200},
    {5, 6, input, password, "Repeat Password", true, D, D, 7, -200},
    {6, 7, input, checkbox, "I agree to the Terms", true, D, D, 7, -400},
    {7, -1, label, line, promo_here, true, D, D, 7, -200},
    {7, 11, input, line, "Promo Code", false, D, D, 7, -200},
    {8, 10, label, line, "", true, D, D, 5, 0},
    {9, 8, button, line, "Register", true, D, field_align::centre, 7, -300},
};

// N is deduced from the array, so a table can grow without a count to update; the fields keep the
// table's order.
template <size_t N>
std::vector<Field> build(const layout_row (&rows)[N]) {
    std::vector<Field> fields;
    fields.reserve(N);
    for (const auto& row : rows)
        fields.push_back(form_element(row.row, row.id, row.kind, row.text)
                             .subtype(row.subtype)
                             .required(row.required)
                             .size(row.size)
                             .align(row.align)
                             .color(row.color)
                             .width(row.width));
    return fields;
}

}  // namespace

std::vector<Field> signup_fields(ScreenType screen_type) {
    std::vector<Field> fields;
    int default_align = field_align::left;
    // Compared as a plain number; a value other than 1 or 2 gets the desktop table.
    switch (static_cast<int>(screen_type)) {
        case 1:
            fields = build(stacked_layout);
            default_align = field_align::centre;
            break;
        case 2:
            fields = build(paired_layout);
            break;
        default:
            fields = build(desktop_layout);
            break;
    }
    // Values set in a table stand, so the desktop Register button stays centred although the
    // default there is left.
    resolve_form_defaults(fields, field_size::normal, default_align);
    return fields;
}

}  // namespace qv
