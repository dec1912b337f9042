/*
 * Turns a viewmodel's field list into a grid of Qt widgets and sends their signals back as
 * actions. render_form clears the last render, lays out header and message line, counts which
 * cells are shared, then has add_field build and place one widget per field. Each widget is paired
 * with an element object stored by field id, through which values are set and read later. Signals
 * are tied to a context object made anew for each render, and clear_widgets drops that context
 * before it takes the widgets down.
 */
#include "platform/qt/forms/generic_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/qt/forms/form_styles.h"

namespace qv {
namespace {

using cell = std::pair<int, int>;  // (row, column) where a field starts

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// A label that shows its text as it is: texts of servers and of the user's
// files must never be read as markup.
QLabel* plain_label(const std::string& text) {
    auto* widget = new QLabel(qt_text(text));
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

// A long read-only text: a view of a useful size that scrolls, however long
// the text (a label sized to a large log would be taller than any screen).
class scrolling_text : public QPlainTextEdit {
public:
    // Only a preferred size: the layout may still give the view more or less room.
    QSize sizeHint() const override { return {600, 400}; }
};

QPlainTextEdit* read_only_text(const Field& field) {
    auto* view = new scrolling_text;
    view->setReadOnly(true);
    view->setPlainText(qt_text(field.text));
    view->setStyleSheet(qt_text(form_style::label(field.color, field.size, field.weight == 1)));
    return view;
}

void set_label_alignment(QLabel& widget, int align) {
    switch (align) {
    case 0: widget.setAlignment(Qt::AlignLeft); break;
    case 1: widget.setAlignment(Qt::AlignCenter); break;
    case 2: widget.setAlignment(Qt::AlignRight); break;
    default: break;  // the label keeps Qt's own alignment
    }
}

}  // namespace

// Working state of a single render_form call, handed to add_field for each field. starts and
// shared must be complete before the first put, which relies on them to choose between the grid
// and a shared container.
struct generic_form::placement {
    int first_row = 0;                      // the grid row of Field row 0
    std::map<cell, int> starts;             // fields starting in each cell
    std::map<cell, QHBoxLayout*> shared;    // the container of each shared cell
    bool default_button_made = false;

    // Takes either a widget or a layout that already contains it; the layout wins when both are
    // given. In a shared cell the field's own span is ignored, since the container was placed with
    // its span beforehand.
    void put(QGridLayout& grid, const Field& field, QWidget* widget, QLayout* layout) {
        auto it = shared.find({field.row, field.column});
        if (it != shared.end()) {
            if (layout)
                it->second->addLayout(layout);
            else
                it->second->addWidget(widget);
            return;
        }
        // Column 0 is the left margin, hence the shift by one. With first_row 2, a field at row 2
        // to 3 and column 1 to 3 lands at grid row 4, column 2, spanning one row and two columns.
        const int row = first_row + field.row, column = field.column + 1;
        // The end values are exclusive, so the difference is the span.
        const int row_span = field.row_end - field.row, column_span = field.column_end - field.column;
        if (layout)
            grid.addLayout(layout, row, column, row_span, column_span);
        else
            grid.addWidget(widget, row, column, row_span, column_span);
    }
};

generic_form::generic_form(std::shared_ptr<FormViewmodel> viewmodel, QBoxLayout* parent_layout, bool scrollable)
    : viewmodel_(std::move(viewmodel)), parent_layout_(parent_layout), scrollable_(scrollable) {}

generic_form::~generic_form() { clear_widgets(); }

void generic_form::render_form(std::weak_ptr<generic_form> self) {
    // Done before the viewmodel is checked, so rendering after close leaves an empty form rather
    // than old widgets.
    clear_widgets();
    const auto viewmodel = viewmodel_;  // kept while fields() runs
    if (!viewmodel) return;

    // Must exist before add_header and add_field, which connect their signals to it.
    signal_context_ = std::make_unique<QObject>();
    widget_ = new QWidget;
    grid_ = new QGridLayout(widget_);
    // The empty row above takes one part of the spare height and the row below the fields takes
    // three, so the form sits above the middle.
    grid_->setRowStretch(0, 1);
    QWidget* outer = widget_;
    if (scrollable_) {
        scroll_area_ = new QScrollArea;
        scroll_area_->setWidget(widget_);
        // Lets the form widget grow with the scroll area, so the stretching margins have room to
        // work.
        scroll_area_->setWidgetResizable(true);
        outer = scroll_area_;
    }
    if (parent_layout_) parent_layout_->addWidget(outer);

    message_label_ = plain_label("");
    message_label_->setAlignment(Qt::AlignCenter);
    message_label_->setWordWrap(true);
    message_label_->setStyleSheet(qt_text(form_style::message_line()));
    // Row 0 is the stretching margin, so the header starts at row 1. Without a header the answer
    // is 1 again: the message line takes row 1 and Field row 0 becomes grid row 2.
    const int header_end = add_header(*grid_, 1);
    grid_->addWidget(message_label_, header_end, 1);

    const std::vector<Field> fields = viewmodel->fields();
    // A form without fields still keeps its header and message line.
    if (fields.empty()) return;

    placement place;
    place.first_row = header_end + 1;
    int last_column_end = 0, last_row_end = 0;
    // A separate pass, because the first field of a cell must already know whether others start
    // there. Fields that get no widget count too, so a spacer can widen the grid or make a cell
    // shared.
    for (const auto& field : fields) {
        last_column_end = std::max(last_column_end, field.column_end);
        last_row_end = std::max(last_row_end, field.row_end);
        ++place.starts[{field.row, field.column}];
    }
    for (const auto& field : fields) {
        const cell start{field.row, field.column};
        // The first field of a shared cell, in list order, creates the container and gives it its
        // span; later ones find it and are skipped.
        if (place.starts[start] < 2 || place.shared.count(start)) continue;
        auto* container = new QWidget;
        auto* row_box = new QHBoxLayout(container);
        row_box->setContentsMargins(0, 0, 0, 0);
        row_box->setSpacing(0);
        place.shared[start] = row_box;
        grid_->addWidget(container, place.first_row + field.row, field.column + 1, field.row_end - field.row,
                         field.column_end - field.column);
    }
    grid_->setColumnStretch(0, 1);
    // Fields fill columns 1 to last_column_end, so with a last end of 3 the right margin is column
    // 4. Equal stretch on both sides keeps the fields centred.
    grid_->setColumnStretch(last_column_end + 1, 1);

    // List order matters here: it sets the order within shared cells, which filled button becomes
    // the default and which line edit counts as the first.
    for (const auto& field : fields) add_field(field, self, place);
    // With first_row 2 and a last end of 5 the fields fill rows 2 to 6, row 7 stays empty and row
    // 8 stretches.
    grid_->setRowStretch(place.first_row + last_row_end + 1, 3);
}

// Builds the widget for one field, connects it, registers its element and places it. The lambdas
// copy the field, because the list they come from ends with render_form.
void generic_form::add_field(const Field& field, const std::weak_ptr<generic_form>& self, placement& place) {
    auto report = [self, field] {
        auto form = self.lock();
        if (!form) return;
        // The local pointer keeps the viewmodel alive during action, which may close the form and
        // reset viewmodel_.
        if (auto viewmodel = form->viewmodel_) viewmodel->action(field.id);
    };
    auto click = [self, field] {
        auto form = self.lock();
        if (!form) return;
        auto viewmodel = form->viewmodel_;
        if (!viewmodel) return;
        // On a button, required means that the form's inputs must validate before the action is
        // sent; on an input it means that a value is needed.
        if (field.required && !form->validate()) return;
        viewmodel->action(field.id);
    };
    QObject* context = signal_context_.get();
    const std::string required_message = field.required ? "Value required" : "";

    QWidget* widget = nullptr;
    QLayout* input_cell = nullptr;
    // Stacks an error label above the input and hands it back by reference for the element to
    // write to. Setting input_cell makes put place the whole stack instead of the bare input.
    auto make_input_cell = [&](QWidget* input, QLabel*& error_label) {
        error_label = plain_label("");
        error_label->setStyleSheet(qt_text(form_style::error_label()));
        auto* box = new QVBoxLayout;
        box->addWidget(error_label);
        box->addWidget(input);
        input_cell = box;
    };
    auto enter_input = [&](std::shared_ptr<input_field> input) { inputs_.emplace(field.id, std::move(input)); };

    switch (field.kind) {
    case FieldKind::input: {
        QLabel* error_label = nullptr;
        switch (field.subtype) {
        case FieldSubtype::multiline: {
            auto* edit = new QPlainTextEdit;
            // For text inputs the field's text is the placeholder, not a value, so it is never
            // read back as input.
            edit->setPlaceholderText(qt_text(field.text));
            edit->setAttribute(Qt::WA_MacShowFocusRect, false);
            QObject::connect(edit, &QPlainTextEdit::textChanged, context, report);
            make_input_cell(edit, error_label);
            enter_input(std::make_shared<multiline_text_field>(field.id, required_message, edit, error_label));
            widget = edit;
            break;
        }
        case FieldSubtype::combo: {
            auto* combo = new QComboBox;
            for (const auto& option : split_options(field.text)) combo->addItem(qt_text(option));
            // Makes the size hint follow the items, which combo_field::set_options depends on when
            // it fixes the size.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            combo->setStyleSheet(qt_text(form_style::combo(field.size)));
            // activated fires only for a choice by the user, so filling the box or setting its
            // value sends no action.
            QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), context, report);
            make_input_cell(combo, error_label);
            enter_input(std::make_shared<combo_field>(field.id, required_message, combo, error_label));
            widget = combo;
            break;
        }
        case FieldSubtype::checkbox: {
            auto* check_box = new QCheckBox(qt_text(field.text));
            check_box->setStyleSheet(qt_text(form_style::single_line_input()));
            QObject::connect(check_box, &QCheckBox::clicked, context, report);
            enter_input(std::make_shared<bool_field>(field.id, check_box));
            // A check box shows no error, so input_cell stays null and the widget is placed
            // directly.
            widget = check_box;
            break;
        }
        // Handles passwords and every subtype without a case of its own as a single line edit.
        default: {
            auto* edit = new QLineEdit;
            edit->setPlaceholderText(qt_text(field.text));
            edit->setAttribute(Qt::WA_MacShowFocusRect, false);
            // Masked while being edited too: a password is never on screen in the clear.
            if (field.subtype == FieldSubtype::password) edit->setEchoMode(QLineEdit::Password);
            edit->setStyleSheet(qt_text(form_style::single_line_input()));
            if (!first_line_edit_) first_line_edit_ = edit;
            QObject::connect(edit, &QLineEdit::textChanged, context, report);
            make_input_cell(edit, error_label);
            enter_input(std::make_shared<text_field>(field.id, required_message, edit, error_label));
            widget = edit;
            break;
        }
        }
        break;
    }
    case FieldKind::label:
    case FieldKind::label_variant: {
        // A multiline label goes into a scrolling view, and its element is a text_view rather than
        // a label.
        if (field.subtype == FieldSubtype::multiline) {
            QPlainTextEdit* view = read_only_text(field);
            elements_.emplace(field.id, std::make_shared<text_view>(view));
            widget = view;
            break;
        }
        auto* text = plain_label(field.text);
        text->setWordWrap(true);
        set_label_alignment(*text, field.align);
        text->setStyleSheet(qt_text(form_style::label(field.color, field.size, field.weight == 1)));
        elements_.emplace(field.id, std::make_shared<label>(text));
        widget = text;
        break;
    }
    case FieldKind::link_button:
    case FieldKind::button: {
        auto* push = new QPushButton(qt_text(field.text));
        if (field.kind == FieldKind::link_button) {
            push->setStyleSheet(qt_text(form_style::link_button(field.size)));
        } else {
            push->setStyleSheet(qt_text(form_style::filled_button(field.size)));
            // Only the first filled button becomes the default, the one Enter presses in a dialog;
            // link buttons do not count.
            if (!place.default_button_made) push->setDefault(true);
            place.default_button_made = true;
        }
        // Buttons use click, not report, so that required inputs are checked first.
        QObject::connect(push, &QPushButton::clicked, context, click);
        elements_.emplace(field.id, std::make_shared<button>(push));
        widget = push;
        break;
    }
    default:
        return;  // spacers and unknown kinds take no widget
    }

    // A negative width is a minimum: -200 asks for at least 200 pixels. Zero and positive widths
    // set nothing here.
    if (field.width < 0) widget->setMinimumWidth(-field.width);
    place.put(*grid_, field, widget, input_cell);
}

// May be called repeatedly: without a current render it returns at once, so close, a new render
// and the destructor can all rely on it.
void generic_form::clear_widgets() {
    if (!widget_) return;
    first_line_edit_ = nullptr;
    // Comes first so that hiding and removing the widgets cannot report anything to the viewmodel.
    signal_context_.reset();
    QWidget* outer = scroll_area_ ? static_cast<QWidget*>(scroll_area_) : widget_;
    outer->hide();
    if (parent_layout_) parent_layout_->removeWidget(outer);
    outer->deleteLater();  // the scroll area owns the form widget, the form widget everything else
    widget_ = nullptr;
    scroll_area_ = nullptr;
    grid_ = nullptr;
    message_label_ = nullptr;
    // The elements hold plain widget pointers, so they are dropped in this same call, before the
    // deferred deletion runs.
    elements_.clear();
    inputs_.clear();
}

void generic_form::close() {
    clear_widgets();
    // Releasing the viewmodel makes closing final: a later render_form finds none and builds
    // nothing.
    viewmodel_.reset();
}

}  // namespace qv
