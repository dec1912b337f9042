// Shared fixture parts of the form screen tests: Field builders, a screen
// stack over a plain vector (what the view shell keeps), a form that renders
// without a header, and bounded waits on the GUI event loop.
#pragma once

#include <QBoxLayout>
#include <QGridLayout>
#include <QLayoutItem>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/forms/generic_form.h"
#include "platform/qt/forms/screen.h"
#include "qt_test_support.h"
#include "support/recording_viewmodel.h"

namespace qv::test {

inline Field input_field_at(int row, int column, int id, FieldSubtype subtype, std::string text = "",
                            bool required = true) {
    Field f;
    f.row = row, f.row_end = row + 1, f.column = column, f.column_end = column + 1;
    f.id = id, f.kind = FieldKind::input, f.subtype = subtype, f.text = std::move(text), f.required = required;
    return f;
}

inline Field element_at(int row, int column, int id, FieldKind kind, std::string text = "", bool required = true) {
    Field f;
    f.row = row, f.row_end = row + 1, f.column = column, f.column_end = column + 1;
    f.id = id, f.kind = kind, f.text = std::move(text), f.required = required;
    return f;
}

class vector_screen_stack : public screen_stack {
public:
    std::vector<std::shared_ptr<screen>> entries;
    void push(std::shared_ptr<screen> entry) override { entries.push_back(std::move(entry)); }
    void pop() override {
        if (!entries.empty()) entries.pop_back();
    }
    std::shared_ptr<screen> top() const override { return entries.empty() ? nullptr : entries.back(); }
    std::size_t size() const override { return entries.size(); }
};

// The renderer alone: no header, not scrollable.
class plain_form : public generic_form {
public:
    using generic_form::generic_form;
    int add_header(QGridLayout&, int row) override { return row; }
};

// The widget or layout placed at a grid cell; null when the cell is empty.
inline QLayoutItem* cell_item(QGridLayout* grid, int row, int column) {
    return grid ? grid->itemAtPosition(row, column) : nullptr;
}

// The input widget of an input cell (error label above it) or the widget itself.
template <typename W>
W* widget_in(QLayoutItem* item) {
    if (!item) return nullptr;
    if (item->widget()) return qobject_cast<W*>(item->widget());
    if (auto* box = item->layout(); box && box->count() == 2) return qobject_cast<W*>(box->itemAt(1)->widget());
    return nullptr;
}

inline QLabel* error_label_in(QLayoutItem* item) {
    if (!item || !item->layout() || item->layout()->count() != 2) return nullptr;
    return qobject_cast<QLabel*>(item->layout()->itemAt(0)->widget());
}

template <typename Done>
bool wait_for(Done done, int bound_ms = 5000) {
    return QTest::qWaitFor(done, bound_ms);
}

// A host window whose layout receives the forms, as the view's screen layout does.
struct form_host {
    form_host() {
        test_app();
        window = std::make_unique<QWidget>();
        layout = new QVBoxLayout(window.get());
    }
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout;
};

}  // namespace qv::test
