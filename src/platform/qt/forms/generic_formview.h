// A form filling the main window: one entry of the view shell's screen stack.
//
// Made with make_shared (render needs the shared owner) by the view shell and
// by other full-window forms. The viewmodel sees fields() first and on_load
// one event-loop turn later, when the widgets exist; the first line edit then
// gets the keyboard focus. A form opened above another shows a "< Back"
// header, which closes this screen and re-renders the one below.
//
// Navigation acts only while the screen is on top of the stack: a reply that
// reaches a screen already left (by "< Back", by a replacement, or by the
// explorer taking the window) changes nothing. Closing clears the widgets and
// releases the viewmodel, so the viewmodel's handles then reach a form
// without elements.
#pragma once

#include <memory>
#include <string>

#include "platform/qt/forms/generic_form.h"
#include "platform/qt/forms/screen.h"
#include "ui/form.h"

class QBoxLayout;
class QGridLayout;

namespace qv {

class generic_formview : public screen,
                         public generic_form,
                         public FormView,
                         public std::enable_shared_from_this<generic_formview> {
public:
    // screens and layout are the view shell's and outlive every screen.
    generic_formview(screen_stack* screens, QBoxLayout* layout, std::shared_ptr<FormViewmodel> viewmodel);

    void render() override;
    void clear() override;
    // screen::close and GenericForm::close: clear the widgets, release the viewmodel.
    void close() override;

    int add_header(QGridLayout& grid, int row) override;

    // Replaces this screen on the stack by a form for vm (same depth).
    void replace_form(std::shared_ptr<FormViewmodel> vm) override;
    // Pushes a form for vm above this one.
    void open_form(std::shared_ptr<FormViewmodel> vm) override;
    void set_title(std::string) override {}

    // True while this screen is the top of the stack.
    bool on_top() const;

private:
    void back(std::size_t depth);

    screen_stack* screens_;
    QBoxLayout* layout_;
};

}  // namespace qv
