/*
 * Moves text values in and out of Qt widgets on behalf of a form. set_value writes a widget's
 * state from text, get_value turns the state back into text, and the shared validate looks only at
 * whether that text is empty, reporting through the subclass's set_error. Assigning text to a text
 * input makes Qt emit textChanged just as typing does, while assigning to a check box or combo box
 * does not emit the user-only signals clicked and activated.
 */
#include "platform/qt/forms/field_elements.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <charconv>

namespace qv {
// Cuts the text at each bar while walking it once from left to right. "a||b" gives "a", "" and
// "b"; "a|" gives "a" and "".
std::vector<std::string> split_options(const std::string& text) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::string::size_type start = 0;
    for (;;) {
        auto bar = text.find('|', start);
        pieces.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return pieces;
        // After a trailing bar start equals the text's size; find then reports npos and substr
        // still answers an empty string, so the last empty piece is kept.
        start = bar + 1;
    }
}

input_field::input_field(int id, std::string required_message)
    : id_(id), required_message_(std::move(required_message)) {}

// Emptiness is judged through the virtual get_value, so each field type decides what counts as
// empty. A text of blanks passes, because nothing is trimmed.
bool input_field::validate() {
    if (required_message_.empty()) return true;
    if (!get_value().empty()) return true;
    set_error(required_message_);
    return false;
}

// Options mean nothing to most inputs, so the base ignores them; combo_field overrides this.
void input_field::set_options(const std::string&) {}

label::label(QLabel* widget) : label_(widget) {}

void label::set_enabled(bool) {}

void label::set_value(const std::string& value) {
    label_->setText(QString::fromStdString(value));
    // Must follow setText: the size hint is computed from the text now in the label.
    label_->setFixedSize(label_->sizeHint());
}

text_view::text_view(QPlainTextEdit* widget) : view_(widget) {}

void text_view::set_enabled(bool) {}

namespace {

// QTextDocument makes a block of every paragraph, and the cost of setting a
// text grows with its blocks: a log of 8 MiB has some 150,000 lines. The
// lines are kept together in blocks of a few: inside a block they are kept
// apart by line separators, which the view breaks (and wraps) like new lines
// and a copy of a selection turns back into new lines.
constexpr int lines_per_block = 16;

// Every 16th new line stays a block boundary and the others become line separators. A text of 40
// lines has 39 new lines; the 16th and 32nd stay, giving blocks of 16, 16 and 8 lines. One
// character replaces one, so the length does not change.
QString text_in_blocks(const std::string& value) {
    QString text = QString::fromUtf8(value.data(), static_cast<int>(value.size()));
    int line = 0;
    for (QChar& c : text)
        if (c == QLatin1Char('\n') && ++line % lines_per_block != 0) c = QChar(QChar::LineSeparator);
    return text;
}

}  // namespace

void text_view::set_value(const std::string& value) { view_->setPlainText(text_in_blocks(value)); }

button::button(QPushButton* widget) : button_(widget) {}

void button::set_enabled(bool on) { button_->setEnabled(on); }

void button::set_value(const std::string& value) { button_->setText(QString::fromStdString(value)); }

// The empty required message makes input_field::validate pass at once, so set_error is not needed
// here.
bool_field::bool_field(int id, QCheckBox* widget) : input_field(id, ""), check_box_(widget) {}

void bool_field::set_enabled(bool on) { check_box_->setEnabled(on); }

void bool_field::set_value(const std::string& value) { check_box_->setChecked(value == "true"); }

std::string bool_field::get_value() { return check_box_->isChecked() ? "true" : "false"; }

void bool_field::set_error(const std::string&) {}

combo_field::combo_field(int id, std::string required_message, QComboBox* widget, QLabel* error_label)
    : input_field(id, std::move(required_message)), combo_(widget), error_label_(error_label) {}

void combo_field::set_enabled(bool on) { combo_->setEnabled(on); }

void combo_field::set_value(const std::string& value) {
    // Mirrors get_value, which answers "" for index 0, so a value read from the box can be written
    // back.
    if (value.empty()) {
        combo_->setCurrentIndex(0);
        return;
    }
    // The whole text must be one number that fits an int: "2" selects the third item, while "2x",
    // " 2" and an overflowing number are ignored. "-1" parses as well and leaves no item current.
    int index = 0;
    const char* end = value.data() + value.size();
    auto [stop, error] = std::from_chars(value.data(), end, index);
    if (error != std::errc() || stop != end) return;
    combo_->setCurrentIndex(index);
}

std::string combo_field::get_value() {
    const int index = combo_->currentIndex();
    return index == 0 ? std::string() : std::to_string(index);
}

void combo_field::set_error(const std::string& error) { error_label_->setText(QString::fromStdString(error)); }

// The count is tested first, so a box with nothing to choose from is not asked for a value.
bool combo_field::validate() { return combo_->count() == 0 || input_field::validate(); }

// Clearing drops the current choice with the items, so a value to be kept must be set again after
// the options. An empty text leaves the box without items.
void combo_field::set_options(const std::string& options) {
    combo_->clear();
    for (const auto& piece : split_options(options)) combo_->addItem(QString::fromStdString(piece));
    // Fixed last, since the size hint depends on the new items.
    combo_->setFixedSize(combo_->sizeHint());
}

multiline_text_field::multiline_text_field(int id, std::string required_message, QPlainTextEdit* widget,
                                           QLabel* error_label)
    : input_field(id, std::move(required_message)), edit_(widget), error_label_(error_label) {}

void multiline_text_field::set_enabled(bool on) { edit_->setEnabled(on); }

void multiline_text_field::set_value(const std::string& value) { edit_->setPlainText(QString::fromStdString(value)); }

std::string multiline_text_field::get_value() { return edit_->toPlainText().toStdString(); }

void multiline_text_field::set_error(const std::string& error) { error_label_->setText(QString::fromStdString(error)); }

text_field::text_field(int id, std::string required_message, QLineEdit* widget, QLabel* error_label)
    : input_field(id, std::move(required_message)), edit_(widget), error_label_(error_label) {}

void text_field::set_enabled(bool on) { edit_->setEnabled(on); }

void text_field::set_value(const std::string& value) { edit_->setText(QString::fromStdString(value)); }

std::string text_field::get_value() { return edit_->text().toStdString(); }

void text_field::set_error(const std::string& error) { error_label_->setText(QString::fromStdString(error)); }

}  // namespace qv
