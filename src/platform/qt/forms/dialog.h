// A modal dialog window showing one form at a time.
//
// A dismissed dialog (Escape, the window's close button, or its form's own
// close) is hidden at once; 10 ms later the viewmodel of whatever opened the
// dialog gets on_load with two empty handles, the dialog-closed notice, and
// then the dialog is destroyed (at once when nobody is told), releasing its
// viewmodels. Its form stays with a viewmodel that holds it, detached: it
// reaches nothing. Dialogs opened from a dialog are dismissed with it.
// GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "platform/qt/forms/generic_dialog.h"
#include "ui/form.h"

class QVBoxLayout;

namespace qv {

class dialog : public QDialog, public generic_dialog_container {
    Q_OBJECT

public:
    // Builds the dialog and shows the form in it; parent_viewmodel gets the
    // dialog-closed notice (none when it is null). The caller makes it modal and shows it.
    dialog(std::shared_ptr<FormViewmodel> viewmodel, std::shared_ptr<FormViewmodel> parent_viewmodel);
    ~dialog() override;

    // Hides the dialog and dismisses those opened from it, then sends the
    // dialog-closed notice to the parent viewmodel and destroys the dialog.
    void reject() override;

    void replace_form(std::shared_ptr<FormViewmodel> vm) override;
    void open_form(std::shared_ptr<FormViewmodel> vm) override;
    void close() override;  // QWidget::close: a visible dialog ends in reject()

    const std::shared_ptr<generic_dialog>& form() const { return form_; }

    // Sizes the dialog to its form, no larger than the screen's available
    // area with the dialog's frame (the form then scrolls); done before the
    // dialog is shown, when it shows another form, whenever the form asks for
    // another size (a message line appears, values arrive) and once the
    // window manager has framed the dialog.
    void fit_to_screen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize natural_size() const;
    void watch_form();

    bool refit_queued_ = false;
    std::shared_ptr<FormViewmodel> viewmodel_;
    std::shared_ptr<FormViewmodel> parent_viewmodel_;
    QVBoxLayout* layout_;
    std::shared_ptr<generic_dialog> form_;
    std::vector<QPointer<dialog>> further_;  // opened from this dialog
};

// A new modal dialog for vm, shown without a nested event loop; parent_vm
// gets the notice when it is dismissed. The dialog is destroyed after that.
dialog* open_dialog(std::shared_ptr<FormViewmodel> vm, std::shared_ptr<FormViewmodel> parent_vm);

}  // namespace qv
