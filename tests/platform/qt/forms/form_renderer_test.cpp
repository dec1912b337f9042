// The renderer: Field lists to widgets on the grid, their looks, signals and
// what the form does with texts that come from outside.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "form_test_kit.h"

namespace qv::test {
namespace {

// Tests render a list and look at the resulting cells, or act on the widgets and read the actions
// the viewmodel recorded. The last test builds its own form instead, because it needs one that
// scrolls.
class form_renderer : public ::testing::Test {
protected:
    // The form is passed to its own render_form as a shared pointer. A test may change
    // vm->field_list afterwards and render the same form again.
    std::shared_ptr<plain_form> render(std::vector<Field> fields) {
        vm = std::make_shared<recording_viewmodel>(std::move(fields));
        form = std::make_shared<plain_form>(vm, host.layout, false);
        form->render_form(form);
        return form;
    }
    // Takes grid coordinates, not field rows: the first field is at (2, 1). The result is null for
    // a cell where nothing was placed.
    QLayoutItem* at(int row, int column) { return cell_item(form->grid(), row, column); }
    template <typename W>
    W* widget_at(int row, int column) { return widget_in<W>(at(row, column)); }

    form_host host;
    std::shared_ptr<recording_viewmodel> vm;
    std::shared_ptr<plain_form> form;
};

// Without a header the message line is grid row 1 and Field row r is grid row 2 + r.
TEST_F(form_renderer, places_each_kind_as_its_widget_and_skips_spacers_and_unknown_kinds) {
    // Each field has a row of its own and the id row + 1, so a grid row here is the id + 1: the
    // element with id 10 is found in row 11.
    std::vector<Field> fields = {
        element_at(0, 0, 1, FieldKind::label, "Title"),
        input_field_at(1, 0, 2, FieldSubtype::line, "name"),
        input_field_at(2, 0, 3, FieldSubtype::multiline, "notes"),
        input_field_at(3, 0, 4, FieldSubtype::combo, "a|b"),
        input_field_at(4, 0, 5, FieldSubtype::checkbox, "Remember"),
        input_field_at(5, 0, 6, FieldSubtype::password),
        input_field_at(6, 0, 7, FieldSubtype::email),
        input_field_at(7, 0, 8, FieldSubtype::phone),
        input_field_at(8, 0, 9, static_cast<FieldSubtype>(99)),
        element_at(9, 0, 10, FieldKind::link_button, "Forgot?"),
        element_at(10, 0, 11, FieldKind::button, "Sign in"),
        element_at(11, 0, 12, FieldKind::spacer),
        element_at(12, 0, 13, static_cast<FieldKind>(3)),
        element_at(13, 0, 14, static_cast<FieldKind>(9)),
        element_at(14, 0, 15, FieldKind::label_variant, "Note"),
    };
    render(fields);

    ASSERT_NE(qobject_cast<QLabel*>(at(1, 1)->widget()), nullptr) << "the message line";
    EXPECT_EQ(widget_at<QLabel>(2, 1)->text(), "Title");
    // The line, password, email and phone inputs and the subtype cast from 99 all become line
    // edits, each in a cell with its error label.
    for (int row : {3, 7, 8, 9, 10}) {
        EXPECT_NE(widget_at<QLineEdit>(row, 1), nullptr) << row;
        EXPECT_NE(error_label_in(at(row, 1)), nullptr) << row;
    }
    EXPECT_EQ(widget_at<QLineEdit>(3, 1)->placeholderText(), "name");
    EXPECT_NE(widget_at<QPlainTextEdit>(4, 1), nullptr);
    EXPECT_EQ(widget_at<QComboBox>(5, 1)->count(), 2);
    // Cast from the cell's own widget, without widget_at, because the check box itself has to be
    // the cell's item and not sit inside a container.
    auto* check_box = qobject_cast<QCheckBox*>(at(6, 1)->widget());
    ASSERT_NE(check_box, nullptr) << "a check box is placed alone, without an error label";
    EXPECT_EQ(check_box->text(), "Remember");
    EXPECT_EQ(widget_at<QPushButton>(11, 1)->text(), "Forgot?");
    EXPECT_EQ(widget_at<QPushButton>(12, 1)->text(), "Sign in");
    // The spacer and the kinds cast from 3 and 9 leave their cells empty, yet keep their rows: the
    // label after them stays in row 16 and does not move up.
    for (int row : {13, 14, 15}) EXPECT_EQ(at(row, 1), nullptr) << row;
    EXPECT_EQ(widget_at<QLabel>(16, 1)->text(), "Note");
    // The name input in row 3 comes before the password and the others, and the label above it
    // does not count.
    EXPECT_EQ(form->first_line_edit(), widget_at<QLineEdit>(3, 1));

    // The empty row and columns around the fields take up spare space, which keeps the form away
    // from the edges of its window.
    EXPECT_EQ(form->grid()->rowStretch(0), 1);
    EXPECT_EQ(form->grid()->columnStretch(0), 1);
    EXPECT_EQ(form->grid()->columnStretch(2), 1);
    EXPECT_EQ(form->grid()->rowStretch(2 + 16), 3) << "the row after the last field row stretches";
}

TEST_F(form_renderer, fields_starting_in_one_cell_share_it_side_by_side_in_list_order) {
    Field name = input_field_at(0, 0, 1, FieldSubtype::line);
    // Ends are exclusive: columns 0 to 2 make a span of two. The button and label that join the
    // cell have no say in its size.
    name.column_end = 2;  // the container takes the span of the first field
    render({name, element_at(0, 0, 2, FieldKind::button, "Check Availability"),
            element_at(0, 0, 3, FieldKind::label, "!"), element_at(1, 1, 4, FieldKind::label, "below")});

    QLayoutItem* shared = at(2, 1);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->widget(), nullptr);
    auto* row_box = qobject_cast<QHBoxLayout*>(shared->widget()->layout());
    ASSERT_NE(row_box, nullptr);
    // Without spacing and margins of its own, the container adds no gaps to those the widgets
    // bring along.
    EXPECT_EQ(row_box->spacing(), 0);
    EXPECT_EQ(row_box->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(row_box->count(), 3);
    // The line edit comes wrapped together with its error label, so it has to be searched for in
    // the item; button and label are items themselves.
    EXPECT_NE(widget_in<QLineEdit>(row_box->itemAt(0)), nullptr);
    EXPECT_EQ(qobject_cast<QPushButton*>(row_box->itemAt(1)->widget())->text(), "Check Availability");
    EXPECT_EQ(qobject_cast<QLabel*>(row_box->itemAt(2)->widget())->text(), "!");
    int row, column, row_span, column_span;
    form->grid()->getItemPosition(form->grid()->indexOf(shared->widget()), &row, &column, &row_span, &column_span);
    // Row 0, column 0 becomes grid position (2, 1), with one row and the two columns of the first
    // field.
    EXPECT_EQ(std::make_tuple(row, column, row_span, column_span), std::make_tuple(2, 1, 1, 2));
    EXPECT_EQ(widget_at<QLabel>(3, 2)->text(), "below");
    // The widest field ends at column 2, which is grid column 3 after the left margin column.
    EXPECT_EQ(form->grid()->columnStretch(3), 1) << "the right margin follows the widest field";
}

TEST_F(form_renderer, a_form_without_fields_shows_only_its_message_line) {
    render({});
    ASSERT_EQ(form->grid()->count(), 1);
    EXPECT_NE(qobject_cast<QLabel*>(at(1, 1)->widget()), nullptr);
    // Rendering asks the viewmodel for the list once and for nothing else, even when the list is
    // empty.
    EXPECT_EQ(vm->calls, std::vector<std::string>{"fields"});
}

TEST_F(form_renderer, widgets_carry_the_style_of_their_kind) {
    Field title = element_at(0, 0, 1, FieldKind::label, "T");
    // These numbers are indexes into the form's looks: below, color 5 comes out as #9843D2, size 2
    // as 18pt, weight 1 as bold and align 2 as right.
    title.color = 5, title.size = 2, title.weight = 1, title.align = 2;
    Field combo = input_field_at(5, 0, 6, FieldSubtype::combo, "a");
    combo.size = 1;
    Field link = element_at(3, 0, 4, FieldKind::link_button, "L");
    // Size 1 gives 12pt for the link as for the combo box; the plain button keeps its default size
    // and gets 10pt.
    link.size = 1;
    render({title, input_field_at(1, 0, 2, FieldSubtype::line), input_field_at(2, 0, 3, FieldSubtype::checkbox),
            link, element_at(4, 0, 5, FieldKind::button, "B"), combo,
            input_field_at(6, 0, 7, FieldSubtype::multiline)});

    auto style = [](QWidget* w) { return w->styleSheet().toStdString(); };
    // The style sheets are compared as whole texts, so a change in the order of their parts fails
    // here even if the looks stay the same.
    EXPECT_EQ(style(widget_at<QLabel>(2, 1)),
              "color:#9843D2;font-size:18pt;padding:5pt;margin:5pt;font-weight:bold;");
    EXPECT_EQ(widget_at<QLabel>(2, 1)->alignment(), Qt::AlignRight);
    EXPECT_EQ(style(qobject_cast<QLabel*>(at(1, 1)->widget())),
              "color:#ff0000;font-size:10pt;padding:5pt;margin:5pt;font-weight:bold;");
    EXPECT_EQ(qobject_cast<QLabel*>(at(1, 1)->widget())->alignment(), Qt::AlignCenter);
    EXPECT_EQ(style(widget_at<QLineEdit>(3, 1)), "color:#333333");
    // The error label under an input has the red and size of the message line, but is not bold.
    EXPECT_EQ(style(error_label_in(at(3, 1))), "color:#ff0000;font-size:10pt;padding:5pt;margin:5pt;");
    EXPECT_EQ(style(widget_at<QCheckBox>(4, 1)), "color:#333333");
    EXPECT_EQ(style(widget_at<QPushButton>(5, 1)),
              "QPushButton{border-top:none;border-right:none;border-left:none;border-bottom:2px solid #ffffff;"
              "color:#7CABC9;border-radius: 0px;background-color:#ffffff} QPushButton:hover{border-bottom:2px "
              "solid #9843D2;color: #9843D2;} QPushButton:pressed{color:white;border-bottom:2px solid white;}"
              "font-size:12pt;padding:5pt;margin:5pt;");
    EXPECT_EQ(style(widget_at<QPushButton>(6, 1)),
              "QPushButton{color:#ffffff;border:2px solid #7CABC9;}QPushButton:hover{background-color:#9843D2;"
              "border:2px solid #9843D2;color:#ffffff;}QPushButton:disabled{color:#ffffff;border:2px solid "
              "#e0e0e0;background-color:#e0e0e0;}font-size:10pt;padding:5pt;margin:5pt;");
    EXPECT_EQ(style(widget_at<QComboBox>(7, 1)), "font-size:12pt;padding:5pt;margin:5pt;");
    // The multiline input gets no style sheet, while a line edit gets a text color.
    EXPECT_EQ(style(widget_at<QPlainTextEdit>(8, 1)), "");
}

TEST_F(form_renderer, negative_width_is_a_minimum_width_of_the_widget) {
    Field name = input_field_at(0, 0, 1, FieldSubtype::line);
    // The sign selects the meaning: -240 becomes a minimum of 240, while the 50 of the caption
    // sets no minimum and leaves it at 0.
    name.width = -240;
    Field caption = element_at(1, 0, 2, FieldKind::label, "x");
    caption.width = 50;
    render({name, caption});
    EXPECT_EQ(widget_at<QLineEdit>(2, 1)->minimumWidth(), 240);
    EXPECT_EQ(widget_at<QLabel>(3, 1)->minimumWidth(), 0);
}

TEST_F(form_renderer, only_the_first_filled_button_is_the_default_button) {
    // The link comes first on purpose: taking the first button of either kind would make it the
    // default in place of "first".
    render({element_at(0, 0, 1, FieldKind::link_button, "link"), element_at(1, 0, 2, FieldKind::button, "first"),
            element_at(2, 0, 3, FieldKind::button, "second")});
    EXPECT_FALSE(widget_at<QPushButton>(2, 1)->isDefault());
    EXPECT_TRUE(widget_at<QPushButton>(3, 1)->isDefault());
    EXPECT_FALSE(widget_at<QPushButton>(4, 1)->isDefault());
}

TEST_F(form_renderer, password_stays_masked_while_it_is_edited) {
    render({input_field_at(0, 0, 1, FieldSubtype::password)});
    // Shown so that the edit can take the focus. Qt also has an echo mode that masks a password
    // only when it is not being edited, and that one would pass without focus and real key
    // strokes.
    host.window->show();
    auto* edit = widget_at<QLineEdit>(2, 1);
    edit->setFocus();
    QTest::keyClicks(edit, "hunter2");
    EXPECT_EQ(form->get_value(1), "hunter2");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The form reads the true text while the widget displays its mask.
    EXPECT_NE(edit->displayText(), "hunter2");
}

TEST_F(form_renderer, texts_from_outside_are_shown_literally_never_as_markup) {
    // Tags, an image address and an entity: read as markup, the tags would vanish and "&amp;"
    // would shrink to a single character.
    const std::string server_text = "<b>Pro</b> <img src=\"http://example.invalid/x.png\"> &amp;";
    render({element_at(0, 0, 1, FieldKind::label, server_text), input_field_at(1, 0, 2, FieldSubtype::line),
            element_at(2, 0, 3, FieldKind::label)});
    auto* label = widget_at<QLabel>(2, 1);
    // By default a QLabel guesses from the text whether it is markup, so the plain format has to
    // be set on each label that shows outside text. The checks cover a rendered label, one written
    // later, an error label and the message line.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), server_text);

    // Id 3 was rendered without text, so this covers a label whose markup arrives only after it
    // was built.
    form->set_value(3, "<a href=\"http://example.invalid\">click</a>");
    EXPECT_EQ(widget_at<QLabel>(4, 1)->textFormat(), Qt::PlainText);
    form->set_error(2, "<i>bad</i>");
    EXPECT_EQ(error_label_in(at(3, 1))->textFormat(), Qt::PlainText);
    form->set_error(-1, "<h1>down</h1>");
    auto* message = qobject_cast<QLabel*>(at(1, 1)->widget());
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), "<h1>down</h1>");
}

TEST_F(form_renderer, user_input_reaches_the_viewmodel_by_id) {
    // The link button is optional, so its click is reported without a validation of the inputs
    // above it.
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 2, FieldSubtype::multiline),
            input_field_at(2, 0, 3, FieldSubtype::combo, "a|b"), input_field_at(3, 0, 4, FieldSubtype::checkbox),
            element_at(4, 0, 5, FieldKind::link_button, "l", false)});
    // Text inputs report each change: two keys give the action 1 twice, and the single key below
    // gives 2 once.
    QTest::keyClicks(widget_at<QLineEdit>(2, 1), "ab");
    QTest::keyClicks(widget_at<QPlainTextEdit>(3, 1), "c");
    // QComboBox emits activated for a choice made by the user, not for an index set in code, so
    // the signal is sent by hand here.
    emit widget_at<QComboBox>(4, 1)->activated(1);
    widget_at<QCheckBox>(5, 1)->click();
    widget_at<QPushButton>(6, 1)->click();
    EXPECT_EQ(vm->actions, (std::vector<int>{1, 1, 2, 3, 4, 5}));
}

TEST_F(form_renderer, programmatic_values_report_text_edits_but_not_check_or_combo_boxes) {
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 2, FieldSubtype::multiline),
            input_field_at(2, 0, 3, FieldSubtype::combo, "a|b"), input_field_at(3, 0, 4, FieldSubtype::checkbox)});
    form->set_value(1, "x");
    form->set_value(2, "y");
    form->set_value(3, "1");
    form->set_value(4, "true");
    // A viewmodel that writes a text gets an action back for it and must be ready for that; writes
    // to the combo and check box stay silent.
    EXPECT_EQ(vm->actions, (std::vector<int>{1, 2}));
}

TEST_F(form_renderer, a_cleared_form_finds_nothing_and_its_widgets_stop_reporting) {
    render({input_field_at(0, 0, 1, FieldSubtype::line), element_at(1, 0, 2, FieldKind::button, "go", false)});
    form->set_value(1, "kept");
    // Guarded pointers, because both widgets are deleted later in this test and must read as null
    // then.
    QPointer<QWidget> widget = form->form_widget();
    QPointer<QPushButton> go = widget_at<QPushButton>(3, 1);
    // Drops the action that writing "kept" reported.
    vm->actions.clear();

    // The form forgets its widgets at once, while the widgets themselves are deleted by the event
    // loop. In between they can still receive events, so their signals must already be cut off.
    form->clear_widgets();
    go->click();  // still alive until the event loop deletes it
    EXPECT_TRUE(vm->actions.empty());
    EXPECT_EQ(form->get_value(1), "");
    EXPECT_FALSE(form->set_enabled(1, false));
    // With no inputs left there is nothing to fail, so validation passes.
    EXPECT_TRUE(form->validate());
    form->set_value(1, "x");
    // The message line went with the other widgets, so the text has nowhere to go and message
    // stays empty.
    form->set_error(-1, "x");
    EXPECT_EQ(form->message(), "");
    EXPECT_TRUE(wait_for([&] { return widget.isNull(); }));
    EXPECT_EQ(host.layout->count(), 0);
}

TEST_F(form_renderer, rendering_again_replaces_every_widget_of_the_previous_render) {
    render({input_field_at(0, 0, 1, FieldSubtype::line)});
    form->set_value(1, "old");
    // The new list uses another id, so that a leftover entry of the first render would be found
    // under 1.
    vm->field_list = {input_field_at(0, 0, 7, FieldSubtype::line)};
    form->render_form(form);
    EXPECT_EQ(form->get_value(1), "");
    EXPECT_FALSE(form->set_enabled(1, true));
    EXPECT_TRUE(form->set_enabled(7, true));
    // Awaited, as the widget of the first render may leave the layout only with the event loop.
    EXPECT_TRUE(wait_for([&] { return host.layout->count() == 1; }));
}

TEST_F(form_renderer, a_second_element_with_the_same_id_is_shown_but_not_addressed) {
    // Both rows use id 1. Reads and writes by id go to the element that comes first in the list,
    // so the text typed into the second one is out of the form's reach.
    render({input_field_at(0, 0, 1, FieldSubtype::line), input_field_at(1, 0, 1, FieldSubtype::line)});
    widget_at<QLineEdit>(3, 1)->setText("second");
    EXPECT_EQ(form->get_value(1), "");
    form->set_value(1, "first");
    EXPECT_EQ(widget_at<QLineEdit>(2, 1)->text(), "first");
    EXPECT_EQ(widget_at<QLineEdit>(3, 1)->text(), "second");
}

// A form taller than its window, scrolled to its middle where the user
// pressed a button: disabling the element with the focus hands the focus on
// down the form, and the form stays where it is; a message written then is
// scrolled into view.
TEST_F(form_renderer, a_scrolled_form_stays_put_while_disabled_and_shows_its_message) {
    std::vector<Field> fields;
    // Twelve rows of buttons don't fit in a window 200 high, which gives the form something to
    // scroll.
    for (int id = 1; id <= 12; ++id)
        fields.push_back(element_at(id - 1, 0, id, FieldKind::button, "button " + std::to_string(id), false));
    vm = std::make_shared<recording_viewmodel>(fields);
    // With true as its last argument the form puts its grid into the scroll area looked up below.
    form = std::make_shared<plain_form>(vm, host.layout, true);
    form->render_form(form);
    host.window->resize(300, 200);
    host.window->show();
    // Scroll range and positions mean nothing before the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window.get()));
    auto* area = host.window->findChild<QScrollArea*>();
    QScrollBar* bar = area->verticalScrollBar();
    // Field row 5 is grid row 7 and holds id 6, the button that is disabled on its own below.
    QPushButton* pressed = widget_at<QPushButton>(2 + 5, 1);
    area->ensureWidgetVisible(pressed);
    pressed->setFocus(Qt::MouseFocusReason);
    const int scrolled_to = bar->value();
    // Strictly between both ends, so that a jump up as well as down would change the value.
    ASSERT_GT(scrolled_to, 0);
    ASSERT_LT(scrolled_to, bar->maximum());

    // The focused button goes first, as in a click that disables its own button. Disabling the
    // rest then pushes the focus on from button to button, and a scroll area tends to follow the
    // focus.
    form->set_enabled(6, false);
    form->set_enabled(-1, false);
    EXPECT_EQ(bar->value(), scrolled_to) << "disabled";
    form->set_enabled(-1, true);
    EXPECT_EQ(bar->value(), scrolled_to) << "enabled again";

    // A button has no error label, so the text goes to the message line at the top, which is
    // scrolled out of view at this point.
    form->set_error(6, "refused");
    auto* message = qobject_cast<QLabel*>(at(1, 1)->widget());
    // The label gets its height from a later layout pass; measured too early, an empty rectangle
    // would say nothing about what is visible.
    ASSERT_TRUE(wait_for([&] { return message->height() > 0; }));
    // The label's rectangle in viewport coordinates: it must lie inside as a whole, so a message
    // cut off at the edge fails too.
    const QRect shown(message->mapTo(area->viewport(), QPoint(0, 0)), message->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << shown.y() << " in a view of " << area->viewport()->height();
}

}  // namespace
}  // namespace qv::test
