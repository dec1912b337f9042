// The element objects behind rendered form widgets: the form reaches every
// label, button and input by id through them, without knowing widget types.
//
// Values cross as text: a check box "true"/"false"; a combo box the index of
// its current item in decimal, except that index 0 reads as "" (so a required
// combo box fails while its first item is current) and no current item as
// "-1"; text inputs their text. Elements hold plain pointers to widgets owned
// by the form widget; both go when the form clears its widgets.
#pragma once

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

// The pieces of an option list split at every "|", empty pieces kept; an
// empty text has no pieces.
std::vector<std::string> split_options(const std::string& text);

class interactive_element {
public:
    virtual ~interactive_element() = default;
    virtual void set_enabled(bool on) = 0;
    virtual void set_value(const std::string& value) = 0;
};

class input_field : public interactive_element {
public:
    input_field(int id, std::string required_message);
    virtual std::string get_value() = 0;
    virtual void set_error(const std::string& error) = 0;
    // Fails, showing the required message, when the field is required and empty.
    virtual bool validate();
    virtual void set_options(const std::string& options);
    int id() const { return id_; }

protected:
    int id_;
    std::string required_message_;  // "" when the field is optional
};

class label : public interactive_element {
public:
    explicit label(QLabel* widget);
    void set_enabled(bool on) override;  // labels stay as they are
    // Sets the text and fixes the label to the size of the new text.
    void set_value(const std::string& value) override;

private:
    QLabel* label_;
};

// A long text shown read-only in a view of its own that scrolls: the text
// is set once, as plain text, and laid out only where it is seen.
class text_view : public interactive_element {
public:
    explicit text_view(QPlainTextEdit* widget);
    void set_enabled(bool on) override;  // stays as it is, like a label
    void set_value(const std::string& value) override;

private:
    QPlainTextEdit* view_;
};

class button : public interactive_element {
public:
    explicit button(QPushButton* widget);
    void set_enabled(bool on) override;
    void set_value(const std::string& value) override;  // the caption

private:
    QPushButton* button_;
};

class bool_field : public input_field {
public:
    bool_field(int id, QCheckBox* widget);  // never required
    void set_enabled(bool on) override;
    void set_value(const std::string& value) override;  // checked exactly by "true"
    std::string get_value() override;
    void set_error(const std::string& error) override;  // a check box shows no error

private:
    QCheckBox* check_box_;
};

class combo_field : public input_field {
public:
    combo_field(int id, std::string required_message, QComboBox* widget, QLabel* error_label);
    void set_enabled(bool on) override;
    // A decimal index ("" is index 0); any other text leaves the choice as it is.
    void set_value(const std::string& value) override;
    std::string get_value() override;
    void set_error(const std::string& error) override;
    bool validate() override;  // a box without items always passes
    void set_options(const std::string& options) override;

private:
    QComboBox* combo_;
    QLabel* error_label_;
};

class multiline_text_field : public input_field {
public:
    multiline_text_field(int id, std::string required_message, QPlainTextEdit* widget, QLabel* error_label);
    void set_enabled(bool on) override;
    void set_value(const std::string& value) override;
    std::string get_value() override;
    void set_error(const std::string& error) override;

private:
    QPlainTextEdit* edit_;
    QLabel* error_label_;
};

class text_field : public input_field {
public:
    text_field(int id, std::string required_message, QLineEdit* widget, QLabel* error_label);
    void set_enabled(bool on) override;
    void set_value(const std::string& value) override;
    std::string get_value() override;
    void set_error(const std::string& error) override;

private:
    QLineEdit* edit_;
    QLabel* error_label_;
};

}  // namespace qv
