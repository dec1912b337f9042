// The form description that every form screen's viewmodel hands to the front
// end, and the interfaces between a form viewmodel and its rendered form.
//
// A screen is a list of Field records laid out on a grid; the front end
// reports clicks and edits by element id (FormViewmodel::action) and gives the
// viewmodel two handles: a FormView for navigation and a GenericForm to read
// and write the rendered elements. Every operation here runs on the GUI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv {

// What a Field is drawn as. Any other value (2 to 5, above 8) draws nothing.
enum class FieldKind : int {
    input = 0,
    label = 1,
    label_variant = 6,  // drawn exactly like a label
    link_button = 7,
    button = 8,
    spacer = 11,
};

// The input variant of a Field of kind input; any other value is a line edit.
// A label of subtype multiline is a long text shown read-only in a view that
// scrolls (a log), not sized to its content.
enum class FieldSubtype : int {
    line = 0,
    multiline = 1,
    checkbox = 2,
    email = 3,
    password = 4,
    combo = 6,  // options are the text split at each "|"
    phone = 8,
};

// The kind of screen the program runs on; the desktop passes desktop.
enum class ScreenType : int { desktop = 0 };

// Sizes and alignments a Field may carry. form_default stands for the
// screen's own default and is replaced before fields() returns.
namespace field_size {
constexpr int small = 0;   // 10 pt
constexpr int normal = 1;  // 12 pt
constexpr int large = 2;   // 18 pt
}  // namespace field_size
namespace field_align {
constexpr int left = 0;
constexpr int centre = 1;
constexpr int right = 2;
}  // namespace field_align
constexpr int form_default = 3;

// One element of a form. row/row_end and column/column_end are half-open
// grid ranges; fields that start in the same cell share it side by side.
struct Field {
    int row = 0;
    int row_end = 1;
    int column = 0;
    int column_end = 1;
    int id = -1;  // -1: not addressable
    FieldSubtype subtype = FieldSubtype::line;
    FieldKind kind = FieldKind::label;
    std::string text;
    bool required = true;  // input: empty fails validation; button: validate first
    int size = form_default;
    int align = form_default;
    int color = 7;   // palette index of a label's text
    int weight = 0;  // 1: bold
    int width = 0;   // negative: minimum width of -width pixels
};

// Replaces every size and alignment of form_default by the screen's defaults.
void resolve_form_defaults(std::vector<Field>& fields, int default_size, int default_align);

class FormView;
class GenericForm;

// Every form screen's viewmodel.
class FormViewmodel {
public:
    virtual ~FormViewmodel() = default;
    // Element `id` was clicked or edited. Clicks of required buttons arrive
    // only after the form validated.
    virtual void action(int id) = 0;
    virtual void reserved_3() {}
    virtual std::vector<Field> fields() = 0;
    // The form was rendered and these are its handles. Two empty handles are
    // the notice that a dialog this screen opened was dismissed.
    virtual void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) = 0;
    virtual bool reserved_flag_6() { return false; }
    virtual bool reserved_flag_7() { return false; }
};

// Navigation from a rendered form.
class FormView {
public:
    virtual ~FormView() = default;
    // Shows another form (or the same one again, re-rendered) in place of this one.
    virtual void replace_form(std::shared_ptr<FormViewmodel> form) = 0;
    // Opens a further form above this one; this one stays.
    virtual void open_form(std::shared_ptr<FormViewmodel> form) = 0;
    virtual void set_title(std::string title) = 0;
};

// The rendered elements of one form, addressed by id.
class GenericForm {
public:
    virtual ~GenericForm() = default;
    // The value text of an input: a check box "true"/"false", a combo box its
    // index in decimal with the first option as "", otherwise the text; ""
    // when `id` names no input.
    virtual std::string get_value(int id) = 0;
    virtual void set_value(int id, std::string value) = 0;
    virtual void set_options(int id, std::string options) = 0;
    // Enables or disables element `id` and answers whether it exists; -1
    // means elements 1, 2, 3, ... up to the first missing id.
    virtual bool set_enabled(int id, bool enabled) = 0;
    // An input's error, or the form's message line for any other id; "" clears.
    virtual void set_error(int id, std::string error) = 0;
    virtual void close() = 0;
    // Clears every error, validates every input and answers whether all passed.
    virtual bool validate() = 0;
    virtual void reserved_9() {}
    virtual void show_message(std::string message) = 0;
};

}  // namespace qv
