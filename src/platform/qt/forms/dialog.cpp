#include "platform/qt/forms/dialog.h"

#include "platform/qt/forms/screen_fit.h"

#include <QEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

dialog::dialog(std::shared_ptr<FormViewmodel> viewmodel, std::shared_ptr<FormViewmodel> parent_viewmodel)
    : QDialog(nullptr),
      viewmodel_(std::move(viewmodel)),
      parent_viewmodel_(std::move(parent_viewmodel)),
      layout_(new QVBoxLayout(this)) {
    form_ = std::make_shared<generic_dialog>(viewmodel_, layout_, this);
    form_->render();
    watch_form();
}

QSize dialog::natural_size() const {
    // The form's own size: a scroll area asks for much less than its content.
    QWidget* content = form_ ? form_->form_widget() : nullptr;
    const QMargins margins = layout_->contentsMargins();
    QSize size = content ? content->sizeHint() : QSize();
    size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    // Where the height is cut, the vertical scroll bar takes room beside the form.
    if (size.height() > room_for(*this).height())
        size.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return size;
}

void dialog::fit_to_screen() {
    keep_fitted(*this, [this] { return natural_size(); });
}

void dialog::watch_form() {
    if (QWidget* content = form_ ? form_->form_widget() : nullptr) content->installEventFilter(this);
}

bool dialog::eventFilter(QObject* watched, QEvent* event) {
    // The form's layout asks again for its size: a label got a longer text,
    // the message line a message. The changes of one turn make one fit.
    if (event->type() == QEvent::LayoutRequest && form_ && watched == form_->form_widget() && !refit_queued_) {
        refit_queued_ = true;
        QTimer::singleShot(0, this, [this] {
            refit_queued_ = false;
            fit_to_screen();
        });
    }
    return QDialog::eventFilter(watched, event);
}

dialog::~dialog() {
    // The form may outlive the dialog in its viewmodel's hands; it must not
    // reach the dialog or its widgets afterwards.
    if (form_) form_->detach();
}

void dialog::reject() {
    QDialog::reject();
    // What was opened from this dialog belongs to it: it goes too.
    for (const QPointer<dialog>& further : further_)
        if (further) further->close();
    further_.clear();
    // Released once the notice ran (or at once without one); the form the
    // viewmodel may still hold is detached then and reaches nothing.
    QPointer<dialog> self(this);
    if (!parent_viewmodel_) {
        deleteLater();
        return;
    }
    QTimer::singleShot(10, [parent = parent_viewmodel_, self] {
        parent->on_load(nullptr, nullptr);
        if (self && !self->isVisible()) self->deleteLater();
    });
}

void dialog::replace_form(std::shared_ptr<FormViewmodel> vm) {
    auto previous = form_;
    form_ = std::make_shared<generic_dialog>(std::move(vm), layout_, this);
    // The form shown until now leaves the dialog: its widgets go at once (not
    // when its viewmodel lets it go, which may be never), and it stops acting.
    if (previous) previous->detach();
    form_->render();
    watch_form();
    fit_to_screen();
}

void dialog::open_form(std::shared_ptr<FormViewmodel> vm) {
    further_.emplace_back(open_dialog(std::move(vm), viewmodel_));
}

void dialog::close() { QDialog::close(); }

dialog* open_dialog(std::shared_ptr<FormViewmodel> vm, std::shared_ptr<FormViewmodel> parent_vm) {
    auto* shown = new dialog(std::move(vm), std::move(parent_vm));
    shown->setModal(true);
    shown->fit_to_screen();
    shown->show();
    // Sized now the window exists; it is moved only once the window manager
    // has placed it, and only where its frame leaves the screen.
    shown->fit_to_screen();
    return shown;
}

}  // namespace qv
