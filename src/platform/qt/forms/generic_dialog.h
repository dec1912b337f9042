// A form shown inside a modal dialog, and what such a form asks of its dialog.
//
// Made with make_shared by the dialog. Its form sits in a frameless scroll
// area, which scrolls when the dialog is cut down to a small screen. It has
// no header; navigation and close
// go to the hosting dialog. Once the dialog shows another form in its place
// (or the dialog is destroyed) this form is detached: it has no elements and
// its navigation and close do nothing. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/qt/forms/generic_form.h"
#include "platform/qt/forms/screen.h"
#include "ui/form.h"

class QBoxLayout;
class QGridLayout;

namespace qv {

// The dialog that hosts a generic_dialog.
class generic_dialog_container {
public:
    virtual void replace_form(std::shared_ptr<FormViewmodel> vm) = 0;  // another form in this dialog
    virtual void open_form(std::shared_ptr<FormViewmodel> vm) = 0;     // a further modal dialog
    virtual void close() = 0;                                           // dismiss the dialog
    virtual ~generic_dialog_container() = default;
};

class generic_dialog : public screen,
                       public generic_form,
                       public FormView,
                       public std::enable_shared_from_this<generic_dialog> {
public:
    // layout is the dialog's; container is the dialog itself (not owned).
    generic_dialog(std::shared_ptr<FormViewmodel> viewmodel, QBoxLayout* layout, generic_dialog_container* container);

    void render() override;
    void clear() override;
    // screen::close and GenericForm::close: dismiss the hosting dialog.
    void close() override;

    int add_header(QGridLayout&, int row) override { return row; }

    void replace_form(std::shared_ptr<FormViewmodel> vm) override;
    void open_form(std::shared_ptr<FormViewmodel> vm) override;
    void set_title(std::string) override {}

    // The dialog no longer shows this form: remove its widgets, forget the
    // dialog and release the viewmodel.
    void detach();

private:
    generic_dialog_container* container_;
};

}  // namespace qv
