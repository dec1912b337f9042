/*
 * Shows forms one at a time in a layout they share, each a screen on the common stack. open_form,
 * replace_form and back all act only for the top screen, and clear its widgets before another form
 * renders into the same place. They differ in what happens to the stack: a push, a pop with a
 * push, or a pop that renders the entry below again.
 */
#include "platform/qt/forms/generic_formview.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/qt/forms/form_styles.h"
#include "ui/while_alive.h"

namespace qv {

generic_formview::generic_formview(screen_stack* screens, QBoxLayout* layout, std::shared_ptr<FormViewmodel> viewmodel)
    : generic_form(std::move(viewmodel), layout, true), screens_(screens), layout_(layout) {}

bool generic_formview::on_top() const {
    // Compared as screen pointers, because the stack holds this object through that base; the null
    // top of an empty stack never matches.
    return screens_ && screens_->top().get() == static_cast<const screen*>(this);
}

void generic_formview::render() {
    std::weak_ptr<generic_formview> self = shared_from_this();
    render_form(self);
    // The viewmodel is bound one turn later, once every widget exists.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       while_alive(self, [](const std::shared_ptr<generic_formview>& form) {
                           auto viewmodel = form->viewmodel();
                           // Gone when the form was closed before this turn came.
                           if (!viewmodel) return;
                           viewmodel->on_load(form, form);
                           if (QLineEdit* first = form->first_line_edit()) first->setFocus(Qt::OtherFocusReason);
                       }));
}

void generic_formview::clear() { clear_widgets(); }

void generic_formview::close() { generic_form::close(); }

int generic_formview::add_header(QGridLayout& grid, int row) {
    if (!screens_ || screens_->size() < 2) return row;
    auto* header = new QWidget;
    auto* box = new QHBoxLayout(header);
    auto* back_button = new QPushButton(QStringLiteral("< Back"));
    back_button->setStyleSheet(QString::fromStdString(form_style::link_button(0)));
    box->addWidget(back_button);
    auto* filler = new QLabel;
    filler->setTextFormat(Qt::PlainText);
    box->addWidget(filler, 1);
    std::weak_ptr<generic_formview> self = shared_from_this();
    // For the second of two screens this is 2: back does nothing once the stack has become
    // shorter.
    const std::size_t depth = screens_->size();
    QObject::connect(back_button, &QPushButton::clicked, signal_context(), [self, depth] {
        if (auto form = self.lock()) form->back(depth);
    });
    grid.addWidget(header, row, 1);
    return row + 1;
}

void generic_formview::back(std::size_t depth) {
    if (screens_->size() < depth || !on_top()) return;
    auto keep = shared_from_this();
    clear_widgets();
    screens_->pop();
    close();  // a reply that reaches this form later finds nothing to change
    if (auto below = screens_->top()) below->render();
}

void generic_formview::replace_form(std::shared_ptr<FormViewmodel> vm) {
    if (!on_top()) return;
    // The pop below may drop the last other reference, and close() still runs on this object after
    // it.
    auto keep = shared_from_this();
    clear_widgets();
    auto next = std::make_shared<generic_formview>(screens_, layout_, std::move(vm));
    screens_->pop();
    screens_->push(next);
    close();
    next->render();
}

void generic_formview::open_form(std::shared_ptr<FormViewmodel> vm) {
    if (!on_top()) return;
    // Not closed, since this form stays on the stack to be rendered again.
    clear_widgets();
    auto next = std::make_shared<generic_formview>(screens_, layout_, std::move(vm));
    // Pushed before it renders, so that add_header counts it: above a single screen, size() is 2
    // and the header appears.
    screens_->push(next);
    next->render();
}

}  // namespace qv
