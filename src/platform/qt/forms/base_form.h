// The GenericForm of a rendered form: reads and writes its elements by id.
//
// Each id maps to the first element made for it (labels and buttons in one
// map, inputs in the other); a later element with the same id is shown but
// not addressable. An id that names nothing makes get_value answer "",
// set_enabled answer false and the setters do nothing, except set_error,
// which then writes the form's message line. A message written there is
// scrolled into view, and the form keeps its scroll position while elements
// are enabled or disabled. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/qt/forms/field_elements.h"
#include "ui/form.h"

class QLabel;

namespace qv {

class base_form : public GenericForm {
public:
    std::string get_value(int id) override;
    void set_value(int id, std::string value) override;
    void set_options(int id, std::string options) override;
    // id -1: elements 1, 2, 3, ... in turn up to the first id without one; true.
    bool set_enabled(int id, bool enabled) override;
    void set_error(int id, std::string error) override;
    // Clears the message line and every input error, then validates every
    // input (none skipped after a failure); true when all passed.
    bool validate() override;
    void reserved_9() override {}
    void show_message(std::string) override {}  // the desktop shows no transient notices

    // The message line's text; "" while the form has none.
    std::string message() const;

protected:
    QLabel* message_label_ = nullptr;  // a child of the form widget
    std::unordered_map<int, std::shared_ptr<interactive_element>> elements_;
    std::unordered_map<int, std::shared_ptr<input_field>> inputs_;

private:
    interactive_element* find_element(int id) const;
};

}  // namespace qv
