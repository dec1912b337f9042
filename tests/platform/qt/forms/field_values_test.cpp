// Values, enable states, errors and validation of rendered elements, as a
// viewmodel reaches them by id.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "form_test_kit.h"
#include "platform/qt/forms/field_elements.h"

namespace qv::test {
namespace {

// Each test hands a field list to render, writes through the form by element id, and checks the
// widgets by field row. Nothing but host is usable before render, since vm and form are null until
// then. host is declared first and so destroyed last, after the fixture has dropped its own
// references to form and viewmodel.
class field_values : public ::testing::Test {
protected:
    void render(std::vector<Field> fields) {
        vm = std::make_shared<recording_viewmodel>(std::move(fields));
        form = std::make_shared<plain_form>(vm, host.layout, false);
        form->render_form(form);
    }
    // Reaches only fields in column 0: that column is grid column 1, and field row 0 is grid row
    // 2, below the message line.
    QLayoutItem* at(int field_row) { return cell_item(form->grid(), 2 + field_row, 1); }
    template <typename W>
    W* widget(int field_row) { return widget_in<W>(at(field_row)); }
    // Only for rows whose cell has an error label, as the pointer is used unchecked; a check box
    // has none.
    std::string error_of(int field_row) { return error_label_in(at(field_row))->text().toStdString(); }

    form_host host;
    std::shared_ptr<recording_viewmodel> vm;
    std::shared_ptr<plain_form> form;
};

// Empty text gives no pieces at all, not one empty piece. Otherwise n bars give n + 1 pieces, so
// "a|" gives two and "|" gives two empty ones.
TEST(option_lists, split_at_every_bar_keeping_empty_pieces) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a|b|c", {"a", "b", "c"}},
        {"a||b", {"a", "", "b"}},
        {"a|", {"a", ""}},
        {"|", {"", ""}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(split_options(text), pieces) << text;
}

TEST_F(field_values, text_inputs_read_back_what_was_written) {
    // Ids 1 to 6 sit in rows 0 to 5. The subtype cast from 42 has to keep its text like the named
    // ones.
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 2, FieldSubtype::multiline),
            input_field_at(2, 0, 3, FieldSubtype::email), input_field_at(3, 0, 4, FieldSubtype::password),
            input_field_at(4, 0, 5, FieldSubtype::phone), input_field_at(5, 0, 6, static_cast<FieldSubtype>(42))});
    // The bar that separates options must survive in a password, and the line break in the
    // multiline input.
    const std::string values[] = {"Zoë Ångström", "first line\nsecond", "a@b.example", "p|ss w0rd", "+44 20", "x"};
    // All six are written before the first is read, so a write that lands in another input's
    // widget is noticed.
    for (int id = 1; id <= 6; ++id) form->set_value(id, values[id - 1]);
    for (int id = 1; id <= 6; ++id) EXPECT_EQ(form->get_value(id), values[id - 1]) << id;
}

TEST_F(field_values, check_box_reads_true_or_false_and_is_checked_only_by_true) {
    render({input_field_at(0, 0, 1, FieldSubtype::checkbox, "Remember me")});
    EXPECT_EQ(form->get_value(1), "false");
    // The order matters, as each write starts from the state the last one left. "TRUE" follows a
    // checked box and so proves that other texts uncheck it instead of being ignored; the second
    // "true" checks it again so that "" can prove the same.
    const std::pair<std::string, std::string> cases[] = {
        {"true", "true"}, {"TRUE", "false"}, {"1", "false"}, {"true", "true"}, {"", "false"}};
    for (const auto& [written, read] : cases) {
        form->set_value(1, written);
        EXPECT_EQ(form->get_value(1), read) << written;
    }
}

TEST_F(field_values, combo_reads_its_index_with_the_first_option_as_empty_text) {
    render({input_field_at(0, 0, 1, FieldSubtype::combo, "Monthly|Yearly|Lifetime"),
            input_field_at(1, 0, 2, FieldSubtype::combo, "")});
    auto* combo = widget<QComboBox>(0);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "Lifetime");
    // Index 0 is current from the start and reads as "", not "0", which lets a first option such
    // as "-" stand for no choice.
    EXPECT_EQ(form->get_value(1), "");
    // Again each case builds on the one before. "yearly" and "1x" are no whole numbers and leave
    // index 2 in place, so both read "2"; "" and "0" both go back to the first option.
    const std::pair<std::string, std::string> cases[] = {
        {"1", "1"}, {"2", "2"}, {"", ""}, {"2", "2"}, {"yearly", "2"}, {"1x", "2"}, {"0", ""}};
    for (const auto& [written, read] : cases) {
        form->set_value(1, written);
        EXPECT_EQ(form->get_value(1), read) << written;
    }
    EXPECT_EQ(form->get_value(2), "-1") << "no item is current in a box without options";

    // The new list replaces the three old options: "x||y|" yields "x", "", "y" and "", hence four
    // items and not seven. The box also has to take the size its new contents ask for.
    form->set_options(1, "x||y|");
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(1), "");
    EXPECT_EQ(combo->itemText(3), "");
    EXPECT_EQ(combo->size(), combo->sizeHint());
    form->set_options(1, "");
    EXPECT_EQ(combo->count(), 0);
}

TEST_F(field_values, labels_and_buttons_take_texts_but_have_no_value) {
    render({element_at(0, 0, 1, FieldKind::label, "short"), element_at(1, 0, 2, FieldKind::button, "Go")});
    // For a label or button a value is its visible text, and it can be written but not read back.
    // An unknown id reads as "" too, so a caller can't tell the two apart by value.
    form->set_value(1, "a much longer label text than before");
    auto* label = widget<QLabel>(0);
    EXPECT_EQ(label->text(), "a much longer label text than before");
    // Equal minimum and maximum mean a fixed size; it has to be computed again with each new text,
    // or the longer one would be cut to the width of "short".
    EXPECT_EQ(label->minimumSize(), label->maximumSize()) << "the label is fixed to its new text";
    EXPECT_EQ(label->size(), label->sizeHint());
    form->set_value(2, "Went");
    EXPECT_EQ(widget<QPushButton>(1)->text(), "Went");
    EXPECT_EQ(form->get_value(1), "");
    EXPECT_EQ(form->get_value(2), "");
    EXPECT_EQ(form->get_value(99), "");
    // No expectation follows these two calls: the test passes if an unknown id, and options for a
    // button, are simply ignored.
    form->set_value(99, "nothing happens");
    form->set_options(2, "a|b");
}

TEST_F(field_values, set_enabled_of_all_stops_at_the_first_missing_id) {
    render({input_field_at(0, 0, 1, FieldSubtype::line), element_at(1, 0, 2, FieldKind::button, "b"),
            input_field_at(2, 0, 3, FieldSubtype::combo, "a"), input_field_at(3, 0, 5, FieldSubtype::checkbox)});
    // The id -1 addresses the elements by counting up until an id is not found. Here 1, 2 and 3
    // are disabled, 4 is missing and 5 is never reached, so a form that wants to be disabled as a
    // whole needs ids without gaps.
    EXPECT_TRUE(form->set_enabled(-1, false));
    EXPECT_FALSE(widget<QLineEdit>(0)->isEnabled());
    EXPECT_FALSE(widget<QPushButton>(1)->isEnabled());
    EXPECT_FALSE(widget<QComboBox>(2)->isEnabled());
    EXPECT_TRUE(widget<QCheckBox>(3)->isEnabled()) << "id 5 lies after the gap at 4";

    EXPECT_TRUE(form->set_enabled(5, false));
    EXPECT_FALSE(widget<QCheckBox>(3)->isEnabled());
    // A single missing id returns false, while the gap that ends the run for -1 still returns
    // true.
    EXPECT_FALSE(form->set_enabled(4, false));
    EXPECT_TRUE(form->set_enabled(-1, true));
    EXPECT_TRUE(widget<QPushButton>(1)->isEnabled());
}

TEST_F(field_values, a_required_button_waits_for_every_required_input) {
    // A last argument of false makes an element optional, here this line and the Cancel button.
    Field optional_line = input_field_at(2, 0, 3, FieldSubtype::line, "", false);
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 2, FieldSubtype::combo, "-|a|b"),
            optional_line, input_field_at(3, 0, 4, FieldSubtype::checkbox),
            input_field_at(4, 0, 5, FieldSubtype::combo, ""), element_at(5, 0, 6, FieldKind::button, "Save"),
            element_at(6, 0, 7, FieldKind::link_button, "Cancel", false)});
    auto* save = widget<QPushButton>(5);

    // Ids 1 and 2 are still empty, so the click marks both and no action reaches the viewmodel.
    save->click();
    EXPECT_TRUE(vm->actions.empty());
    EXPECT_EQ(error_of(0), "Value required");
    EXPECT_EQ(error_of(1), "Value required") << "the first option reads as empty";
    EXPECT_EQ(error_of(2), "");
    EXPECT_EQ(error_of(4), "") << "a combo box without options always passes";

    widget<QPushButton>(6)->click();
    EXPECT_EQ(vm->actions, std::vector<int>{7}) << "an optional button skips validation";

    vm->actions.clear();
    form->set_value(1, "   ");  // spaces count as filled
    // Writing the text was itself reported as an action of id 1, which must not mix with the click
    // checked below. The combo write that follows reports nothing and needs no such step.
    vm->actions.clear();
    form->set_value(2, "1");
    // Puts a text on the message line, to show that a validation that succeeds wipes it along with
    // the errors of the inputs.
    form->set_error(-1, "Earlier failure");
    save->click();
    EXPECT_EQ(vm->actions, std::vector<int>{6});
    EXPECT_EQ(error_of(0), "") << "validation clears the errors it no longer finds";
    EXPECT_EQ(error_of(1), "");
    EXPECT_EQ(form->message(), "");
}

TEST_F(field_values, validate_checks_every_input_without_stopping_at_the_first) {
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 2, FieldSubtype::multiline),
            input_field_at(2, 0, 3, FieldSubtype::line)});
    form->set_value(3, "filled");
    // One call has to mark both empty inputs; stopping at row 0 would leave row 1 without its
    // error.
    EXPECT_FALSE(form->validate());
    EXPECT_EQ(error_of(0), "Value required");
    EXPECT_EQ(error_of(1), "Value required");
    EXPECT_EQ(error_of(2), "");
}

TEST_F(field_values, errors_go_to_their_input_or_else_to_the_message_line) {
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 2, FieldSubtype::checkbox),
            element_at(2, 0, 3, FieldKind::button, "Go"), element_at(3, 0, 4, FieldKind::label, "L")});
    form->set_error(1, "Bad e-mail");
    EXPECT_EQ(error_of(0), "Bad e-mail");
    EXPECT_EQ(form->message(), "");
    form->set_error(2, "not shown");
    EXPECT_EQ(form->message(), "") << "a check box shows no error";
    // A button, a label, the form itself and an unknown id share the message line. The id is part
    // of the text, so a message left from the round before would fail the check.
    for (int id : {3, 4, -1, 77}) {
        form->set_error(id, "Message " + std::to_string(id));
        EXPECT_EQ(form->message(), "Message " + std::to_string(id));
    }
    // Empty text clears by the same route as it was set: id 3 empties the message line, id 1 the
    // label of its input.
    form->set_error(3, "");
    form->set_error(1, "");
    EXPECT_EQ(form->message(), "");
    EXPECT_EQ(error_of(0), "");
}

}  // namespace
}  // namespace qv::test
