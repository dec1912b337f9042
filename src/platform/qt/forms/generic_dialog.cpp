/*
 * Connects a rendered form to the dialog hosting it. render builds the widgets and queues on_load,
 * and navigation calls pass to the container until detach forgets it.
 */
#include "platform/qt/forms/generic_dialog.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QTimer>

#include "ui/while_alive.h"

namespace qv {

generic_dialog::generic_dialog(std::shared_ptr<FormViewmodel> viewmodel, QBoxLayout* layout,
                               generic_dialog_container* container)
    : generic_form(std::move(viewmodel), layout, true), container_(container) {}

void generic_dialog::render() {
    std::weak_ptr<generic_dialog> self = shared_from_this();
    render_form(self);
    // The form scrolls only in a dialog cut down to the screen; it shows no frame of its own.
    if (QScrollArea* area = scroll_area()) area->setFrameShape(QFrame::NoFrame);
    // Queued so that on_load runs on a later event loop turn, after render has returned. The
    // viewmodel is checked again because the form may be detached in between.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       while_alive(self, [](const std::shared_ptr<generic_dialog>& form) {
                           if (auto viewmodel = form->viewmodel()) viewmodel->on_load(form, form);
                       }));
}

void generic_dialog::clear() { clear_widgets(); }

void generic_dialog::close() {
    if (container_) container_->close();
}

void generic_dialog::replace_form(std::shared_ptr<FormViewmodel> vm) {
    if (container_) container_->replace_form(std::move(vm));
}

void generic_dialog::open_form(std::shared_ptr<FormViewmodel> vm) {
    if (container_) container_->open_form(std::move(vm));
}

// The qualified call matters: this class's own close would ask the container to dismiss the dialog
// instead of clearing the form.
void generic_dialog::detach() {
    container_ = nullptr;
    generic_form::close();
}

}  // namespace qv
