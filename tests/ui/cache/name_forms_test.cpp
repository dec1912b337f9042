// The create-folder and rename forms: their descriptions, the texts for
// every model result, what reaches the model, and answers that arrive after
// the form's viewmodel was released.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "support/fake_os_io.h"
#include "ui/cache/create_folder_viewmodel.h"
#include "ui/cache/folder_fixture.h"
#include "ui/cache/rename_viewmodels.h"

namespace qv::test {
namespace {

using name_forms = folder_fixture;

// Keeps the viewmodel alive next to its own view and form, so an answer to a press still finds its
// form, and each case reads a title, errors, message and closed flag that no other case has
// touched.
struct bound_form {
    std::shared_ptr<FormViewmodel> vm;
    std::shared_ptr<recording_form_view> view = std::make_shared<recording_form_view>();
    std::shared_ptr<recording_form> form = std::make_shared<recording_form>();

    // The default initialisers of view and form run before this body, so on_load gets ready
    // recorders, and the title and prefilled name can be read as soon as the object exists.
    explicit bound_form(std::shared_ptr<FormViewmodel> viewmodel) : vm(std::move(viewmodel)) {
        vm->on_load(view, form);
    }
    // Types `name` and presses the button; then pumps until the answer is shown.
    bool submit(services_stack& stack, int input, int button, const std::string& name) {
        // The name has to be in place before the press. Clearing calls leaves errors, message and
        // closed alone, so a form submitted twice still carries what the first answer set.
        form->values[input] = name;
        form->calls.clear();
        vm->action(button);
        return stack.settle();
    }
};

// All three are built with null ui and services, so the constructors and fields() must work
// without touching either.
TEST(name_form_fields, the_forms_describe_a_label_an_input_and_two_buttons) {
    auto create = std::make_shared<create_folder_viewmodel>(nullptr, ScreenType::desktop, nullptr, 0);
    auto rename = std::make_shared<rename_file_subviewmodel>(nullptr, ScreenType::desktop, nullptr, 1, "a");
    auto rename_dir = std::make_shared<rename_folder_viewmodel>(nullptr, ScreenType::desktop, nullptr, 1, "a");
    // Borrows raw pointers from the three shared pointers above, which outlive the table.
    struct expected {
        FormViewmodel* vm;
        std::vector<int> ids;
        std::vector<std::string> texts;
    };
    // The ids of the name input and the confirming button are swapped between the forms: create
    // has input 1 and button 3, the renames have input 3 and button 1. Cancel is 2 in each. The
    // submit calls in the later tests depend on these pairs.
    const std::vector<expected> forms{
        {create.get(), {-1, 1, 3, 2}, {"Enter the name of the folder you want to create", "Folder Name", "Create", "Cancel"}},
        {rename.get(), {-1, 3, 1, 2},
         {"Change the name of the file and tap the Rename button. Changing the file extension may prevent previewing "
          "the file.",
          "File Name", "Rename", "Cancel"}},
        {rename_dir.get(), {-1, 3, 1, 2},
         {"Change the name of the folder and tap the Rename button. Renaming a folder may take some time as all the "
          "files in the folder need to be moved to the new folder.",
          "Folder Name", "Rename", "Cancel"}},
    };
    for (const auto& f : forms) {
        const std::vector<Field> fields = f.vm->fields();
        // Stops the test on a wrong count, because the loop below indexes four fields.
        ASSERT_EQ(fields.size(), 4u);
        // Kinds and widths are shared by the three forms and go by row; just the ids and texts
        // differ from form to form.
        const FieldKind kinds[] = {FieldKind::label, FieldKind::input, FieldKind::button, FieldKind::button};
        const int widths[] = {-500, -400, -300, -300};
        for (size_t i = 0; i < 4; ++i) {
            // Each field fills one row, with row_end one past it: the input at i = 1 spans 1 to 2.
            EXPECT_EQ(fields[i].row, static_cast<int>(i));
            EXPECT_EQ(fields[i].row_end, static_cast<int>(i) + 1);
            EXPECT_EQ(fields[i].id, f.ids[i]);
            EXPECT_EQ(fields[i].kind, kinds[i]);
            EXPECT_EQ(fields[i].text, f.texts[i]);
            // Everything but the last field, Cancel, is marked required, even the label.
            EXPECT_EQ(fields[i].required, i != 3);
            EXPECT_EQ(fields[i].width, widths[i]);
            EXPECT_EQ(fields[i].size, 1);
            EXPECT_EQ(fields[i].align, 1);
        }
    }
}

// Checks the mapping functions directly by casting plain numbers to the result enums, so no model
// or form is involved.
TEST(name_form_texts, every_result_code_has_its_text) {
    struct create_case {
        int code, element;
        const char* text;
    };
    // The element decides where the text appears: code 2 concerns the typed name and goes to input
    // 1, the others to button 3. Code 9 shares the text of code 1, which pins the fallback.
    for (const auto& c : {create_case{0, 3, ""}, create_case{1, 3, "Failed to create folder"},
                          create_case{2, 1, "Enter a name containing an alphanumeric character"},
                          create_case{9, 3, "Failed to create folder"}}) {
        const auto shown = create_folder_viewmodel::outcome_of(static_cast<folder_create_result>(c.code));
        EXPECT_EQ(shown.element, c.element) << c.code;
        EXPECT_EQ(shown.error, c.text) << c.code;
    }
    struct rename_case {
        int code;
        const char* file_text;
        const char* folder_text;
    };
    // The two enums number their results differently, so one code is cast to each in turn: 1 means
    // an existing file for files but a general failure for folders, whose clash is 3. The value -3
    // pins the fallback of both.
    for (const auto& c : {rename_case{0, "", ""}, rename_case{1, "File exists", "Failed to rename folder"},
                          rename_case{2, "Failed to rename file", "No eligible files found to rename"},
                          rename_case{3, "Failed to rename file", "Folder exists"},
                          rename_case{-3, "Failed to rename file", "Failed to rename folder"}}) {
        EXPECT_EQ(rename_file_subviewmodel::refusal_text(static_cast<file_rename_result>(c.code)), c.file_text);
        EXPECT_EQ(rename_folder_viewmodel::refusal_text(static_cast<folder_rename_result>(c.code)), c.folder_text);
    }
}

TEST_F(name_forms, create_folder_answers_with_the_models_result) {
    open({"b/x"});
    bound_form create(std::make_shared<create_folder_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), 0));
    EXPECT_EQ(create.view->title, "Create Folder");
    create.form->inputs = {1};

    // Not blank, yet without a letter or digit, so the refusal lands under the input. The form
    // stays open and the same one takes the valid name next.
    ASSERT_TRUE(create.submit(stack, 1, 3, " .-! "));
    EXPECT_EQ(create.form->errors[1], "Enter a name containing an alphanumeric character");
    EXPECT_FALSE(create.form->closed);

    ASSERT_TRUE(create.submit(stack, 1, 3, "zz"));
    EXPECT_TRUE(create.form->closed);
    EXPECT_EQ(view->folder_names(), (std::vector<std::string>{"zz", "b"}));  // first, not in name order

    // No folder has the id 99999, so the model refuses the parent. This failure is not about the
    // name and therefore shows as the form's message instead of an input error.
    bound_form orphan(
        std::make_shared<create_folder_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), 99999));
    ASSERT_TRUE(orphan.submit(stack, 1, 3, "name"));
    EXPECT_EQ(orphan.form->message, "Failed to create folder");
    EXPECT_FALSE(orphan.form->closed);

    bound_form cancelled(
        std::make_shared<create_folder_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), 0));
    // Button 2 is Cancel: the form closes although a usable name was typed, and the folder list
    // stays as the first form left it.
    ASSERT_TRUE(cancelled.submit(stack, 1, 2, "other"));
    EXPECT_TRUE(cancelled.form->closed);
    EXPECT_EQ(view->folder_names(), (std::vector<std::string>{"zz", "b"}));
}

TEST_F(name_forms, a_file_rename_closes_only_on_a_real_rename) {
    open({"a.txt", "b.txt", "c.txt"});
    // Looks the id up at the time of the call, so each form starts from the file's current row and
    // is prefilled with the same name.
    auto make = [&](const std::string& name) {
        return bound_form(std::make_shared<rename_file_subviewmodel>(stack.ui, ScreenType::desktop,
                                                                     stack.services.get(), file_id(name), name));
    };
    bound_form unchanged = make("a.txt");
    EXPECT_EQ(unchanged.view->title, "Rename File");
    EXPECT_EQ(unchanged.form->values[3], "a.txt");
    // Counted after the form is built, so equal counts below show that confirming an unchanged
    // name closes the form without a request.
    const size_t requests = stack.os->call_count();
    ASSERT_TRUE(unchanged.submit(stack, 3, 1, "a.txt"));
    EXPECT_TRUE(unchanged.form->closed);
    EXPECT_EQ(stack.os->call_count(), requests);

    bound_form clash = make("a.txt");
    // The name belongs to a neighbour in the same folder. The refusal leaves a.txt under its old
    // name, which the last form of this test relies on.
    ASSERT_TRUE(clash.submit(stack, 3, 1, "b.txt"));
    EXPECT_EQ(clash.form->message, "File exists");
    EXPECT_FALSE(clash.form->closed);

    // A file in a transfer is refused, and not because of its new name.
    stack.store.modes["object"] = http_reply::never;
    // Starts the download of c.txt, which the held store reply never lets finish. Waiting for
    // state 1 on row 2 makes sure the transfer is under way before the rename is tried; otherwise
    // the rename could win.
    vm->set_selected(true, {}, {file_id("c.txt")});
    vm->action(5);
    ASSERT_TRUE(stack.wait_until([&] { return view->files[2].state == 1; }));
    // Presses the button by hand, since submit would wait for a model that cannot settle while the
    // transfer is held. The name d.txt is free, so the general failure text can come just from the
    // transfer.
    bound_form busy = make("c.txt");
    busy.form->values[3] = "d.txt";
    busy.vm->action(1);
    ASSERT_TRUE(stack.wait_until([&] { return !busy.form->message.empty(); }));
    EXPECT_EQ(busy.form->message, "Failed to rename file");
    EXPECT_FALSE(busy.form->closed);

    // The form closes once the store has taken the copy; the download stays held.
    stack.store.modes.erase("object");
    // Another file can still be renamed while c.txt is held, so the refusal above applies to the
    // file in transfer and not to the whole folder.
    bound_form renamed = make("a.txt");
    renamed.form->values[3] = "A.txt";  // a change of letter case is a rename
    renamed.vm->action(1);
    // The held download keeps the model busy, so wait for the rows instead.
    ASSERT_TRUE(stack.wait_until([&] { return renamed.form->closed && view->files[0].name == "A.txt"; }));
}

TEST_F(name_forms, a_folder_rename_that_moves_nothing_keeps_the_form_open) {
    open({"docs/a.txt", "pics/p.png", "empty/"});
    auto make = [&](const std::string& name) {
        return bound_form(std::make_shared<rename_folder_viewmodel>(stack.ui, ScreenType::desktop,
                                                                    stack.services.get(), folder_id(name), name));
    };
    // The message also encodes the expected end: an empty one means the form closed.
    struct rename_case {
        const char* folder;
        const char* name;
        const char* message;  // "" when the form closes
    };
    // Order matters: the first case must leave docs in place, because the last one looks it up
    // again and renames it. The folder "empty" has no file to move and gets the general failure,
    // not the text about eligible files.
    for (const auto& c : {rename_case{"docs", "pics", "Folder exists"},
                          rename_case{"empty", "void", "Failed to rename folder"},
                          rename_case{"docs", "papers", ""}}) {
        bound_form f = make(c.folder);
        EXPECT_EQ(f.view->title, "Rename Folder");
        ASSERT_TRUE(f.submit(stack, 3, 1, c.name));
        EXPECT_EQ(f.form->message, c.message) << c.folder << " to " << c.name;
        EXPECT_EQ(f.form->closed, *c.message == '\0') << c.folder << " to " << c.name;
    }
    // The renamed folder leads the list, although "empty" would sort ahead of it by name.
    EXPECT_EQ(view->folder_names().front(), "papers");
}

TEST_F(name_forms, names_of_white_space_only_or_holding_a_slash_are_refused_before_sending) {
    open({"docs/a.txt", "b.txt"});
    // The same keys are expected in the store after all the refusals.
    const std::set<std::string> before = {"docs/a.txt", "b.txt"};
    enum form_kind { file_rename, folder_rename, folder_create };
    struct refused_case {
        form_kind form;
        const char* name;
        const char* message;
    };
    const char* const blank = "Enter a name containing an alphanumeric character";
    const char* const slash = "A name cannot contain a slash (/)";
    // The slash rule wins over the alphanumeric rule: "/" and " / " hold no letter or digit
    // either, yet get the slash text.
    for (const auto& c : {refused_case{file_rename, "   ", blank}, refused_case{file_rename, "\t", blank},
                          refused_case{folder_rename, "   ", blank}, refused_case{folder_rename, "\t", blank},
                          refused_case{file_rename, "sub/b.txt", slash}, refused_case{file_rename, "/", slash},
                          refused_case{folder_rename, "docs/x", slash}, refused_case{folder_create, "new/sub", slash},
                          refused_case{folder_create, " / ", slash}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FormViewmodel> vm;
        // Defaults for the two rename forms. The create branch swaps them within the same
        // statement, joined by commas, because the unbraced else covers one statement; split off,
        // the swap would apply to the renames too.
        int input = 3, button = 1;
        if (c.form == file_rename)
            vm = std::make_shared<rename_file_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                            file_id("b.txt"), "b.txt");
        else if (c.form == folder_rename)
            vm = std::make_shared<rename_folder_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                           folder_id("docs"), "docs");
        else
            vm = std::make_shared<create_folder_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), 0),
            input = 1, button = 3;
        bound_form f(vm);
        f.form->inputs = {input};
        // Taken anew for each case, after the form is built, so the comparison covers this submit
        // alone.
        const size_t requests = stack.os->call_count();
        ASSERT_TRUE(f.submit(stack, input, button, c.name));
        // Create reports a bad name under its input, while the renames put it in the form's
        // message.
        if (c.form == folder_create)
            EXPECT_EQ(f.form->errors[input], c.message) << "under the name input";
        else
            EXPECT_EQ(f.form->message, c.message);
        EXPECT_FALSE(f.form->closed);
        EXPECT_EQ(stack.os->call_count(), requests);
    }
    // Compares the store as well as the rows, so neither a hidden upload nor a changed list would
    // go unnoticed.
    std::set<std::string> stored;
    for (const auto& entry : stack.store.containers.at(services_stack::user)) stored.insert(entry.first);
    EXPECT_EQ(stored, before);
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(view->folder_names(), (std::vector<std::string>{"docs"}));
}

TEST_F(name_forms, answers_after_the_form_was_released_are_dropped) {
    open({"a.txt"});
    // Held in plain shared pointers instead of a bound_form, so that the resets below drop the
    // test's references while the recording forms live on to be inspected.
    auto rename = std::make_shared<rename_file_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                             file_id("a.txt"), "a.txt");
    auto create = std::make_shared<create_folder_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), 0);
    auto rename_form = std::make_shared<recording_form>();
    auto create_form = std::make_shared<recording_form>();
    rename->on_load(form_view, rename_form);
    create->on_load(form_view, create_form);
    rename_form->values[3] = "b.txt";
    create_form->values[1] = "new";
    rename->action(1);
    create->action(3);
    // Both answer on the model thread; wait for their hops without pumping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stack.os->gui.size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Turns a timeout into a failure; without both hops queued, the resets would not prove
    // anything about late answers.
    ASSERT_GE(stack.os->gui.size(), 2u);
    // Forgets the calls made by loading and pressing, so whatever is recorded from here on comes
    // from a late answer. The viewmodels must go before settle, which runs the queued hops.
    rename_form->calls.clear();
    create_form->calls.clear();
    rename.reset();
    create.reset();
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(rename_form->calls.empty());
    EXPECT_TRUE(create_form->calls.empty());
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"b.txt"}));  // the model went on regardless
}

TEST_F(name_forms, cancel_and_unbound_forms_send_nothing) {
    open({"a.txt"});
    auto rename = std::make_shared<rename_file_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                             file_id("a.txt"), "a.txt");
    // One count taken before the first press covers all three: with no form, with null ones, and
    // Cancel.
    const size_t requests = stack.os->call_count();
    rename->action(1);  // no form bound yet
    rename->on_load(nullptr, nullptr);
    rename->action(1);
    // The viewmodel that was loaded with nulls is now bound to a real form, so a second on_load
    // has to take effect.
    bound_form cancelled(rename);
    ASSERT_TRUE(cancelled.submit(stack, 3, 2, "zzz"));
    EXPECT_TRUE(cancelled.form->closed);
    EXPECT_EQ(stack.os->call_count(), requests);
    EXPECT_EQ(view->file_names(), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace qv::test
