// Full-window forms on the screen stack: binding, the Back header, navigation,
// and screens that were left while their viewmodel still had work under way.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "form_test_kit.h"
#include "platform/qt/forms/generic_formview.h"

namespace qv::test {
namespace {

// Drives generic_formview screens over a plain vector stack and checks what binding, navigation
// and closing do to the stack, the viewmodels and the widgets. A test makes recording viewmodels,
// puts the first on the stack with show, waits in bound for the on_load that comes on a later
// event loop turn, and then acts through the form and form_view handles its viewmodel received.
// Those handles stay usable after a screen has left the stack, which is how the late-reply tests
// reach a closed form. The recorded call lists show what ran and what did not.
const std::string back_style =
    "QPushButton{border-top:none;border-right:none;border-left:none;border-bottom:2px solid #ffffff;"
    "color:#7CABC9;border-radius: 0px;background-color:#ffffff} QPushButton:hover{border-bottom:2px solid "
    "#9843D2;color: #9843D2;} QPushButton:pressed{color:white;border-bottom:2px solid white;}"
    "font-size:10pt;padding:5pt;margin:5pt;";

// The explorer's stand-in: a screen that only records what is done to it.
struct recording_screen : screen {
    std::vector<std::string> calls;
    void render() override { calls.push_back("render"); }
    void clear() override { calls.push_back("clear"); }
    void close() override { calls.push_back("close"); }
};

class form_screens : public ::testing::Test {
protected:
    // The extra owner in vms lets TearDown reach the viewmodel after the test body's own pointer
    // is gone.
    std::shared_ptr<recording_viewmodel> make_vm(std::vector<Field> fields = {}) {
        auto vm = std::make_shared<recording_viewmodel>(std::move(fields));
        vms.push_back(vm);
        return vm;
    }
    // What the view shell does for its first form.
    std::shared_ptr<generic_formview> show(const std::shared_ptr<recording_viewmodel>& vm) {
        auto entry = std::make_shared<generic_formview>(&stack, host.layout, vm);
        stack.push(entry);
        // Rendering reads the viewmodel's fields in the same turn, but on_load follows later, so
        // show returns a form that is not bound yet.
        entry->render();
        return entry;
    }
    // loads is a running total for the viewmodel. After Back has rebuilt a form, pass 2: the
    // default of 1 is already met by the first load and would return before the new binding.
    bool bound(const std::shared_ptr<recording_viewmodel>& vm, int loads = 1) {
        return wait_for([&] { return vm->loads >= loads; });
    }
    // Null when the top screen is not a form. The pointer is not an owner, so it is good only
    // while that screen stays on the stack or is held elsewhere.
    generic_formview* top_form() { return dynamic_cast<generic_formview*>(stack.top().get()); }
    QPushButton* back_button() {
        // A header sits in cell (1, 1) as a widget with the button inside it. In a form without a
        // header that cell holds the message label, which has no button, so the result is null.
        auto* item = cell_item(top_form()->grid(), 1, 1);
        if (!item || !item->widget()) return nullptr;
        return item->widget()->findChild<QPushButton*>();
    }
    void TearDown() override {
        for (auto& vm : vms) vm->forget();
        close_all_screens(stack);
    }

    // Members are destroyed in reverse order, so the viewmodels and the stack go before the window
    // and layout that the forms were given.
    form_host host;
    vector_screen_stack stack;
    std::vector<std::shared_ptr<recording_viewmodel>> vms;
};

TEST_F(form_screens, binds_one_turn_after_the_fields_and_focuses_the_first_line_edit) {
    // A widget gets keyboard focus only in an active window, so the focus check below depends on
    // these two lines.
    host.window->show();
    QApplication::setActiveWindow(host.window.get());
    // The label and the checkbox stand before the email field, so the first line edit is neither
    // the first element nor the first input.
    auto vm = make_vm({element_at(0, 0, 1, FieldKind::label, "Sign in"),
                       input_field_at(1, 0, 2, FieldSubtype::checkbox),
                       input_field_at(2, 0, 3, FieldSubtype::email), input_field_at(3, 0, 4, FieldSubtype::password)});
    auto entry = show(vm);
    EXPECT_EQ(vm->calls, std::vector<std::string>{"fields"});
    ASSERT_TRUE(bound(vm));
    EXPECT_EQ(vm->calls, (std::vector<std::string>{"fields", "on_load"}));
    // Both handles are one screen object seen through two interfaces, so navigation and field
    // access reach the same entry.
    EXPECT_EQ(vm->form_view.get(), static_cast<FormView*>(entry.get()));
    EXPECT_EQ(vm->form.get(), static_cast<GenericForm*>(entry.get()));
    EXPECT_TRUE(wait_for([&] { return entry->first_line_edit()->hasFocus(); }));
    EXPECT_EQ(qobject_cast<QLabel*>(cell_item(entry->grid(), 1, 1)->widget())->text(), "")
        << "the first form has no header: the message line is its first row";
}

TEST_F(form_screens, open_form_pushes_a_form_with_a_back_header_and_back_rebuilds_the_one_below) {
    auto first = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    show(first);
    ASSERT_TRUE(bound(first));
    // Gives the two later checks for an empty value something to lose: once while the form is
    // covered, once after it is rebuilt.
    first->form->set_value(1, "typed");
    auto second = make_vm({element_at(0, 0, 1, FieldKind::label, "Sign up")});
    first->form_view->open_form(second);
    ASSERT_TRUE(bound(second));

    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(first->form->get_value(1), "") << "only the top screen has widgets";
    QPushButton* back = back_button();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), "< Back");
    EXPECT_EQ(back->styleSheet().toStdString(), back_style);
    // The header moves the rest down by one: header in grid row 1, message line in row 2, and the
    // field of row 0 in row 3.
    EXPECT_NE(qobject_cast<QLabel*>(cell_item(top_form()->grid(), 2, 1)->widget()), nullptr) << "message line";
    EXPECT_EQ(widget_in<QLabel>(cell_item(top_form()->grid(), 3, 1))->text(), "Sign up");

    back->click();
    // The pop happens within the click, while the form below needs another turn to bind, hence the
    // wait for its second load.
    EXPECT_EQ(stack.size(), 1u);
    ASSERT_TRUE(bound(first, 2));
    // Exactly one action for field 1 is recorded, between the two loads; clearing and rebuilding
    // the form must not report more.
    EXPECT_EQ(first->calls, (std::vector<std::string>{"fields", "on_load", "action 1", "fields", "on_load"}));
    EXPECT_EQ(first->form->get_value(1), "") << "rebuilt from its fields";
    EXPECT_EQ(back_button(), nullptr);
}

TEST_F(form_screens, replace_form_keeps_the_depth_and_open_form_adds_one) {
    auto first = make_vm();
    show(first);
    ASSERT_TRUE(bound(first));
    auto second = make_vm();
    first->form_view->open_form(second);
    ASSERT_TRUE(bound(second));
    auto third = make_vm({element_at(0, 0, 1, FieldKind::label, "Done")});
    // The stack goes from first, second to first, third, so Back from third lands on first.
    second->form_view->replace_form(third);
    ASSERT_TRUE(bound(third));
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_NE(back_button(), nullptr);
    back_button()->click();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_TRUE(bound(first, 2));
}

TEST_F(form_screens, a_late_reply_after_back_changes_nothing) {
    auto sign_in = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    show(sign_in);
    ASSERT_TRUE(bound(sign_in));
    auto sign_up = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    sign_in->form_view->open_form(sign_up);
    ASSERT_TRUE(bound(sign_up));
    back_button()->click();
    ASSERT_TRUE(bound(sign_in, 2));
    auto* sign_in_screen = stack.top().get();

    // The sign-up request answers now, through the handles its viewmodel kept.
    auto success = make_vm();
    // The stack has dropped this screen, but the viewmodel's handles keep the object alive, so
    // these calls reach a closed form and must be ignored.
    sign_up->form_view->replace_form(success);
    sign_up->form_view->open_form(success);
    sign_up->form->set_value(1, "late");
    sign_up->form->set_error(-1, "late");
    // One more turn lets work that the late calls might have queued run before the checks.
    pump_gui_once();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.top().get(), sign_in_screen);
    EXPECT_TRUE(success->calls.empty());
    EXPECT_EQ(sign_up->form->get_value(1), "");
    EXPECT_EQ(dynamic_cast<generic_formview*>(sign_up->form.get())->viewmodel(), nullptr)
        << "the popped screen was closed";
}

TEST_F(form_screens, a_screen_below_the_top_navigates_nowhere) {
    auto below = make_vm();
    show(below);
    ASSERT_TRUE(bound(below));
    auto above = make_vm();
    below->form_view->open_form(above);
    ASSERT_TRUE(bound(above));

    auto late = make_vm();
    // Unlike a popped screen, this one is still on the stack; navigation is allowed from the top
    // entry only.
    below->form_view->replace_form(late);
    below->form_view->open_form(late);
    pump_gui_once();
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.top().get(), dynamic_cast<screen*>(above->form_view.get()));
    EXPECT_TRUE(late->calls.empty());
}

TEST_F(form_screens, a_replaced_screen_is_closed_and_its_late_navigation_does_nothing) {
    auto first = make_vm();
    show(first);
    ASSERT_TRUE(bound(first));
    auto second = make_vm();
    first->form_view->replace_form(second);
    ASSERT_TRUE(bound(second));
    ASSERT_EQ(stack.size(), 1u);

    auto late = make_vm();
    first->form_view->open_form(late);
    pump_gui_once();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_TRUE(late->calls.empty());
    // The stack's pop merely drops a pointer, so the null viewmodel shows that replacing also
    // closed the screen.
    EXPECT_EQ(dynamic_cast<generic_formview*>(first->form.get())->viewmodel(), nullptr);
}

TEST_F(form_screens, the_explorer_taking_the_window_closes_every_form_it_drops) {
    auto loading = make_vm();
    show(loading);
    ASSERT_TRUE(bound(loading));
    auto sign_in = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    loading->form_view->open_form(sign_in);
    ASSERT_TRUE(bound(sign_in));

    close_all_screens(stack);  // what show_explorer does before pushing the explorer
    auto explorer = std::make_shared<recording_screen>();
    stack.push(explorer);
    explorer->render();

    auto late = make_vm();
    sign_in->form_view->replace_form(late);
    loading->form_view->open_form(late);
    sign_in->form->set_value(1, "late");
    pump_gui_once();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.top(), explorer);
    // A late form that cleared or redrew the window's top screen would leave a second entry here.
    EXPECT_EQ(explorer->calls, std::vector<std::string>{"render"});
    EXPECT_TRUE(late->calls.empty());
    EXPECT_EQ(sign_in->form->get_value(1), "");
    for (auto& vm : {loading, sign_in})
        EXPECT_EQ(dynamic_cast<generic_formview*>(vm->form.get())->viewmodel(), nullptr);
    EXPECT_TRUE(wait_for([&] { return host.layout->count() == 0; })) << "no form widget is left on the window";
}

TEST_F(form_screens, close_from_the_viewmodel_leaves_the_screen_on_the_stack_without_elements) {
    auto vm = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    show(vm);
    ASSERT_TRUE(bound(vm));
    vm->form->close();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(vm->form->get_value(1), "");
    EXPECT_FALSE(vm->form->set_enabled(1, true));
    // The field was required and empty, yet validation passes because a closed form has no
    // elements left to fail.
    EXPECT_TRUE(vm->form->validate());
}

TEST_F(form_screens, a_screen_left_before_its_binding_never_binds) {
    auto first = make_vm();
    auto entry = show(first);
    auto second = make_vm();
    entry->replace_form(second);  // same turn: first's on_load is still pending
    ASSERT_TRUE(bound(second));
    // The extra turn gives a pending on_load of the first form its chance to show up in the calls.
    pump_gui_once();
    EXPECT_EQ(first->calls, std::vector<std::string>{"fields"});
}

}  // namespace
}  // namespace qv::test
