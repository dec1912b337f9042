// The form renderer: lays a viewmodel's Field list out as widgets on a grid
// and reports every click and edit to the viewmodel by id.
//
// The grid has the optional header (given by the screen class), the message
// line, then the fields, between two stretching margin columns; fields that
// start in the same cell share it side by side in list order. Every widget
// signal holds the form weakly and does nothing once the form is gone. Texts
// are shown as plain text, never as rich text, and password inputs are always
// masked. GUI thread only.
#pragma once

#include <memory>

#include <QBoxLayout>
#include <QPointer>

#include "platform/qt/forms/base_form.h"
#include "ui/form.h"

class QGridLayout;
class QLineEdit;
class QObject;
class QScrollArea;
class QWidget;

namespace qv {

class generic_form : public base_form {
public:
    // parent_layout receives the form's outer widget: the scroll area around
    // the form widget when scrollable, the form widget itself otherwise.
    generic_form(std::shared_ptr<FormViewmodel> viewmodel, QBoxLayout* parent_layout, bool scrollable);
    ~generic_form() override;
    generic_form(const generic_form&) = delete;
    generic_form& operator=(const generic_form&) = delete;

    // Builds the whole form from the viewmodel's fields, replacing any earlier
    // render; self is what every widget signal holds. Nothing after close.
    void render_form(std::weak_ptr<generic_form> self);
    // Removes every widget and element of the last render.
    void clear_widgets();
    // Adds a header at grid row `row` and answers the first free row after it.
    virtual int add_header(QGridLayout& grid, int row) = 0;

    // Clears the widgets and releases the viewmodel.
    void close() override;

    const std::shared_ptr<FormViewmodel>& viewmodel() const { return viewmodel_; }
    // The widgets of the last render (null when cleared), for the screens and tests.
    QWidget* form_widget() const { return widget_; }
    QGridLayout* grid() const { return grid_; }
    QLineEdit* first_line_edit() const { return first_line_edit_; }

protected:
    void release_viewmodel() { viewmodel_.reset(); }
    QBoxLayout* parent_layout() const { return parent_layout_.data(); }
    // The context object for widget signals of the current render (headers use it too).
    QObject* signal_context() const { return signal_context_.get(); }
    // The scroll area of the last render; null when not scrollable or cleared.
    QScrollArea* scroll_area() const { return scroll_area_; }

private:
    struct placement;
    void add_field(const Field& field, const std::weak_ptr<generic_form>& self, placement& place);
    void on_button(const Field& field);

    QLineEdit* first_line_edit_ = nullptr;
    std::shared_ptr<FormViewmodel> viewmodel_;
    QPointer<QBoxLayout> parent_layout_;
    bool scrollable_;
    // Context of every widget signal of the last render: deleting it cuts them
    // off at once, while the widgets themselves are deleted on a later turn
    // (a click may be what cleared them).
    std::unique_ptr<QObject> signal_context_;
    QWidget* widget_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

}  // namespace qv
