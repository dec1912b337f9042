// Forms in modal dialogs: no header, the dialog-closed notice to the opener,
// dialogs opened from dialogs, and forms replaced inside a dialog.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "form_test_kit.h"
#include "platform/qt/forms/dialog.h"

namespace qv::test {
namespace {

// Hidden dialogs count too, as Qt lists top-level widgets whether shown or not; the count drops
// only when a dialog is deleted.
int dialog_count() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return static_cast<int>(
        std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<dialog*>(w) != nullptr; }));
}

// An opener here is just another recording viewmodel, whose empty_loads counts the closed notices
// it gets. Opening shows a dialog at once, but binding, notices and deletion come from the event
// loop, so the tests wait for each of them before they look at its effect.
class form_dialogs : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget, hence test_app comes first. The vms
    // list keeps each viewmodel alive until the teardown.
    std::shared_ptr<recording_viewmodel> make_vm(std::vector<Field> fields = {}) {
        test_app();
        auto vm = std::make_shared<recording_viewmodel>(std::move(fields));
        vms.push_back(vm);
        return vm;
    }
    // The pointer is not owned by the test and dangles once the dialog has been dismissed and
    // deleted; tests that look at it after that keep it in a QPointer.
    dialog* open(const std::shared_ptr<recording_viewmodel>& vm, const std::shared_ptr<recording_viewmodel>& parent) {
        return open_dialog(vm, parent);
    }
    // To be awaited before a test uses vm->form or vm->form_view.
    bool bound(const std::shared_ptr<recording_viewmodel>& vm) {
        return wait_for([&] { return vm->loads >= 1; });
    }
    // Some tests end with their dialog still open. It is deleted here, so that a later
    // dialog_count does not include it.
    void TearDown() override {
        for (auto& vm : vms) vm->forget();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* left = qobject_cast<dialog*>(widget)) delete left;
    }

    std::vector<std::shared_ptr<recording_viewmodel>> vms;
};

TEST_F(form_dialogs, a_dialog_shows_its_form_without_header_and_binds_it_a_turn_later) {
    auto opener = make_vm();
    auto vm = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    dialog* shown = open(vm, opener);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isModal());
    // Only the fields have been asked for so far: the dialog is rendered and visible before its
    // viewmodel is loaded.
    EXPECT_EQ(vm->calls, std::vector<std::string>{"fields"});
    ASSERT_TRUE(bound(vm));
    QGridLayout* grid = shown->form()->grid();
    EXPECT_EQ(qobject_cast<QLabel*>(cell_item(grid, 1, 1)->widget())->styleSheet().toStdString(),
              "color:#ff0000;font-size:10pt;padding:5pt;margin:5pt;font-weight:bold;")
        << "the message line is the first row: no header";
    EXPECT_NE(widget_in<QLineEdit>(cell_item(grid, 2, 1)), nullptr);
}

TEST_F(form_dialogs, every_way_of_dismissing_tells_the_opener_about_10_ms_later) {
    // The window close is called as QWidget::close, so that the widget's own function runs
    // whatever the dialog class declares under that name.
    const std::pair<const char*, std::function<void(dialog&, recording_viewmodel&)>> ways[] = {
        {"escape key", [](dialog& d, recording_viewmodel&) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"window close", [](dialog& d, recording_viewmodel&) { d.QWidget::close(); }},
        {"form's own close", [](dialog&, recording_viewmodel& vm) { vm.form->close(); }},
    };
    for (const auto& [way, dismiss] : ways) {
        auto opener = make_vm();
        auto vm = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
        QPointer<dialog> shown = open(vm, opener);
        ASSERT_TRUE(bound(vm)) << way;
        // A marker for the life of the widgets: it can be read while the hidden dialog exists and
        // reads as "" once that is deleted.
        vm->form->set_value(1, "kept");

        QElapsedTimer clock;
        // Started before the dismissal, so that the measured time can't come out shorter than the
        // real delay.
        clock.start();
        dismiss(*shown, *vm);
        EXPECT_FALSE(shown->isVisible()) << way;
        // A notice sent directly or merely posted would arrive in this turn of the event loop.
        pump_gui_once();
        EXPECT_EQ(opener->empty_loads, 0) << way << ": the notice waits for its timer";
        EXPECT_EQ(vm->form->get_value(1), "kept") << way << ": until then the hidden dialog keeps its form";
        ASSERT_TRUE(wait_for([&] { return opener->empty_loads == 1; })) << way;
        // The clock counts whole milliseconds, so one below the nominal 10 is accepted.
        EXPECT_GE(clock.elapsed(), 9) << way;
        EXPECT_EQ(opener->loads, 0) << way;
        // Then the dialog goes; the form its viewmodel holds reaches nothing.
        ASSERT_TRUE(wait_for([&] { return shown.isNull(); })) << way;
        // The form object survives, since the viewmodel shares its ownership, but an id now finds
        // no widget.
        EXPECT_EQ(vm->form->get_value(1), "") << way;

        vm->form->close();  // a dismissed dialog is not dismissed again
        pump_gui_once();
        // This wait is meant to run out: a second notice would make its condition true.
        EXPECT_FALSE(wait_for([&] { return opener->empty_loads > 1; }, 50)) << way;
    }
}

TEST_F(form_dialogs, a_dialog_opened_from_a_dialog_tells_the_dialog_that_opened_it) {
    auto explorer = make_vm();
    auto profile = make_vm();
    open(profile, explorer);
    ASSERT_TRUE(bound(profile));
    auto edit = make_vm({element_at(0, 0, 1, FieldKind::label, "Edit")});
    profile->form_view->open_form(edit);
    ASSERT_TRUE(bound(edit));

    edit->form->close();
    // The notice goes one step up the chain explorer, profile, edit: to profile, whose form_view
    // opened the dialog, and not on to explorer.
    ASSERT_TRUE(wait_for([&] { return profile->empty_loads == 1; }));
    EXPECT_EQ(explorer->empty_loads, 0);

    // Dismissing a dialog dismisses what was opened from it.
    auto further = make_vm();
    profile->form_view->open_form(further);
    ASSERT_TRUE(bound(further));
    profile->form->close();
    // Closing profile takes further with it, so profile gets its second notice, after the one for
    // edit, and explorer its first. Both are awaited together, which leaves their order open.
    ASSERT_TRUE(wait_for([&] { return profile->empty_loads == 2 && explorer->empty_loads == 1; }));
    EXPECT_TRUE(wait_for([] { return dialog_count() == 0; })) << dialog_count() << " dialogs alive";
}

TEST_F(form_dialogs, a_dialog_without_an_opener_sends_no_notice) {
    auto vm = make_vm();
    QPointer<dialog> shown = open(vm, nullptr);
    ASSERT_TRUE(bound(vm));
    shown->reject();
    // The dialog is hidden but still alive right after reject; its deletion needs the event loop,
    // hence the wait below.
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(wait_for([&] { return shown.isNull(); })) << "released at once";
}

TEST_F(form_dialogs, a_form_replaced_in_its_dialog_leaves_at_once_and_stops_acting) {
    auto opener = make_vm();
    auto first = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    dialog* shown = open(first, opener);
    ASSERT_TRUE(bound(first));
    auto second = make_vm({input_field_at(0, 0, 2, FieldSubtype::line)});
    first->form_view->replace_form(second);
    ASSERT_TRUE(bound(second));
    // The old form's widget must have left the layout by the time the new form is bound, or the
    // two would share the dialog.
    EXPECT_EQ(shown->layout()->count(), 1) << "only the new form's widget is in the dialog";
    EXPECT_TRUE(shown->isVisible());

    auto late = make_vm();
    // A viewmodel may keep the view of a form that was replaced. Its replace, open and close must
    // all do nothing; late would have been asked for its fields if either of the first two had
    // worked.
    first->form_view->replace_form(late);
    first->form_view->open_form(late);
    first->form->close();
    pump_gui_once();
    EXPECT_TRUE(late->calls.empty());
    EXPECT_TRUE(shown->isVisible()) << "the old form's close does not dismiss the dialog";
    EXPECT_EQ(first->form->get_value(1), "");
    // The form that took over has to go on working after those stale calls.
    second->form->set_value(2, "new");
    EXPECT_EQ(second->form->get_value(2), "new");
}

TEST_F(form_dialogs, the_default_button_answers_the_enter_key) {
    // The line is optional, so its empty text can't hold back "Create". "Cancel" comes first in
    // the list but is a link button and does not become the default.
    auto vm = make_vm({input_field_at(0, 0, 1, FieldSubtype::line, "", false),
                       element_at(1, 0, 2, FieldKind::link_button, "Cancel"),
                       element_at(2, 0, 3, FieldKind::button, "Create")});
    dialog* shown = open(vm, nullptr);
    ASSERT_TRUE(bound(vm));
    auto* edit = widget_in<QLineEdit>(cell_item(shown->form()->grid(), 2, 1));
    // The line edit has the key, and the dialog turns it into a click on its default button.
    // Nothing was typed, so 3 is the only action.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(vm->actions, std::vector<int>{3});
}

TEST_F(form_dialogs, a_form_outliving_its_dialog_reaches_nothing) {
    auto vm = make_vm({input_field_at(0, 0, 1, FieldSubtype::line)});
    dialog* shown = open(vm, nullptr);
    ASSERT_TRUE(bound(vm));
    // Deleted directly, without a dismissal, while the viewmodel still holds form and view.
    delete shown;
    vm->form->set_value(1, "x");
    EXPECT_EQ(vm->form->get_value(1), "");
    // No expectation follows: close, open and the event loop turn only have to get through without
    // touching the deleted dialog.
    vm->form->close();
    vm->form_view->open_form(make_vm());
    pump_gui_once();
}

}  // namespace
}  // namespace qv::test
