// The registration form against the real services over the fake account
// service: its three layouts, the e-mail rule, the checks of Register in
// their order with every reply text, the forum-name availability question,
// and the success screen that leads back to the sign-in form.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "net/json_string.h"
#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/signin/signin_viewmodel.h"
#include "ui/signin/signup_checks.h"
#include "ui/signin/signup_subviewmodel.h"
#include "ui/signin/signup_success_vm.h"

namespace qv::test {
namespace {

// Layout tests compare the resolved fields of each screen type with tables, while behaviour tests
// fill a recording form, send a button id to action and read the outcome once the stack has
// settled. Id 8 is Register and id 4 the availability check; their progress texts go to fields 10
// and 9, and refusals to the form's message or to an input's error. Replies follow the fake
// store's own state unless a test forces one through replies or failures. An accepted registration
// leads to the success screen, whose tests follow the path back to a sign-in form. Screen types
// are written as plain integers in the tables so that values outside the usual ones, such as -5,
// can be tried.
ScreenType screen(int value) { return static_cast<ScreenType>(value); }

// Keeps the field order and the repeated -1 entries, because the layouts differ in order as well
// as in content.
std::vector<int> ids_of(const std::vector<Field>& fields) {
    std::vector<int> ids;
    for (const auto& field : fields) ids.push_back(field.id);
    return ids;
}

// The id must be in the list, and the first match wins, so -1 is of no use here. The result refers
// into the vector passed in, which has to outlive it.
const Field& field_with_id(const std::vector<Field>& fields, int id) {
    auto found = std::find_if(fields.begin(), fields.end(), [id](const Field& f) { return f.id == id; });
    EXPECT_NE(found, fields.end()) << "no field " << id;
    return *found;
}

TEST(signup_layouts, each_screen_type_gets_its_layout_of_fourteen_resolved_fields) {
    struct layout_case {
        int screen_type;
        std::vector<int> ids;
        std::vector<int> rows;
        std::string forum_placeholder;
        std::string promo_hint;
        int availability_size;
        int availability_width;
        int default_align;
    };
    // The availability line, id 9, stands before the forum name, id 3, on the desktop and after it
    // in the stacked layout.
    const std::vector<int> desktop_ids = {-1, -1, 1, 2, 9, 3, 4, 5, 6, 7, -1, 11, 10, 8};
    const std::vector<int> stacked_ids = {-1, -1, 1, 2, 3, 9, 4, 5, 6, 7, -1, 11, 10, 8};
    // A repeated number puts two fields side by side: ids 3 and 4 share row 5, and ids 5 and 6
    // share row 6.
    const std::vector<int> desktop_rows = {0, 1, 2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11};
    const std::vector<int> stacked_rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // Uses the desktop order but joins more fields: ids 1 and 2 share row 2, and the promo hint
    // shares row 7 with its input, id 11, which is why its text says "here" and not "below".
    const std::vector<int> paired_rows = {0, 1, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 9};
    const char* below = "If you have a promo code, please enter it below.";
    // Types 3 and -5 expect the same values as 0: a type without a layout of its own falls back to
    // the desktop one.
    const layout_case cases[] = {
        {0, desktop_ids, desktop_rows, "Prefered Forum Name", below, 0, -400, field_align::left},
        {3, desktop_ids, desktop_rows, "Prefered Forum Name", below, 0, -400, field_align::left},
        {-5, desktop_ids, desktop_rows, "Prefered Forum Name", below, 0, -400, field_align::left},
        {1, stacked_ids, stacked_rows, "Prefered Forum Username", below, 1, 0, field_align::centre},
        {2, desktop_ids, paired_rows, "Prefered Forum Name", "If you have a promo code, please enter it here.", 1, 0,
         field_align::left},
    };
    services_stack stack;
    auto view = std::make_shared<recording_view>();
    for (const auto& c : cases) {
        SCOPED_TRACE("screen type " + std::to_string(c.screen_type));
        signup_subviewmodel vm(stack.ui, screen(c.screen_type), stack.services.get(), nullptr,
                               std::make_shared<recording_form_view>(), view);
        // The fields are read without showing or rendering the screen, so the layout must be
        // complete from construction.
        const auto fields = vm.fields();
        ASSERT_EQ(fields.size(), 14u);
        EXPECT_EQ(ids_of(fields), c.ids);
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].row, c.rows[i]) << "field " << i;
            // The end row is exclusive, so each field covers exactly one row.
            EXPECT_EQ(fields[i].row_end, c.rows[i] + 1);
            // A field still holding form_default would mean that the layout's own default had not
            // been filled in.
            EXPECT_NE(fields[i].size, form_default);
            EXPECT_NE(fields[i].align, form_default);
        }
        EXPECT_EQ(field_with_id(fields, 3).text, c.forum_placeholder);
        // Reached by position because the hint has id -1, which it shares with other fields.
        EXPECT_EQ(fields[10].text, c.promo_hint);
        EXPECT_EQ(field_with_id(fields, 9).size, c.availability_size);
        EXPECT_EQ(field_with_id(fields, 9).width, c.availability_width);
        EXPECT_EQ(field_with_id(fields, 1).subtype, FieldSubtype::email);
        // The email input shows the layout's default alignment, whereas the Register button below
        // stays centred in every layout.
        EXPECT_EQ(field_with_id(fields, 1).align, c.default_align);
        EXPECT_EQ(field_with_id(fields, 8).align, field_align::centre);
        EXPECT_FALSE(field_with_id(fields, 4).required);
        EXPECT_FALSE(field_with_id(fields, 11).required);
        EXPECT_TRUE(field_with_id(fields, 8).required);
    }
}

TEST(signup_checks, the_email_rule_looks_only_at_the_first_at_sign_and_the_first_full_stop_after_it) {
    const std::pair<const char*, bool> cases[] = {
        {"a@b.c", true},
        {"ann@example.com", true},
        {"a@b@c.d", true},     // a second at sign before the full stop
        {"a@b.c.", true},      // ends in a full stop, an earlier one follows the at sign
        {"a.b@c.d", true},
        {"", false},
        {"abc", false},        // no at sign
        {"@b.c", false},       // starts with it
        {"ab@", false},        // ends with it
        {"a@bc", false},       // no full stop after it
        {"a.b@cd", false},     // the only full stop is before it
        {"a@.bc", false},      // the full stop follows it directly
        {"a@bc.", false},      // the full stop is the last byte
    };
    for (const auto& [address, accepted] : cases) {
        // An accepted address gives an empty error text. The quotes in the failure output keep the
        // empty address visible.
        EXPECT_EQ(email_error(address), accepted ? "" : "Please enter a valid email") << '"' << address << '"';
    }
}

// Shows the registration form through a parent form view, as the sign-in form would, and binds it
// to recorders. The screen's opening is recorded in parent, while what it later opens or replaces
// is recorded in form_view.
class signup_screen : public ::testing::Test {
protected:
    explicit signup_screen(bool logging = false) : stack(logging) {}

    void SetUp() override {
        vm = std::make_shared<signup_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                                   parent, view);
        vm->show();
        ASSERT_EQ(parent->opened.size(), 1u);
        ASSERT_EQ(parent->opened[0], vm);
        auto rendered = render(*vm);
        form = rendered.form;
        form_view = rendered.form_view;
    }

    // All three recorders can hold view models through shared pointers, so each one is emptied.
    void TearDown() override {
        view->clear_shown();
        parent->clear_shown();
        form_view->clear_shown();
    }

    // Sets every entry except the promo code, id 11. With matching passwords and the default
    // terms, a valid email is enough to pass the checks. No typing action is sent, so texts and
    // errors from an earlier round stay until the next click.
    void fill(const std::string& email, const std::string& password, const std::string& repeated,
              const std::string& terms = "true") {
        form->values[1] = email;
        form->values[2] = "Ann";
        form->values[3] = "annie";
        form->values[5] = password;
        form->values[6] = repeated;
        form->values[7] = terms;
    }

    // Presses Register and waits until the reply has reached the screen.
    void register_and_wait() {
        vm->action(8);
        ASSERT_EQ(form->values[10], "Contacting Zelvo...");
        ASSERT_TRUE(stack.settle());
    }

    // Declared first so that it outlives the view models, which are handed a raw pointer to its
    // services.
    services_stack stack;
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<recording_form_view> parent = std::make_shared<recording_form_view>();
    std::shared_ptr<signup_subviewmodel> vm;
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};

TEST_F(signup_screen, binds_with_the_title_and_ignores_actions_before) {
    EXPECT_EQ(form_view->title, "Sign Up");
    auto unbound = std::make_shared<signup_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                                         parent, view);
    // Register is tried before any load and the availability check after a load with null
    // pointers; neither may reach the services.
    unbound->action(8);
    unbound->on_load(nullptr, nullptr);
    unbound->action(4);
    EXPECT_EQ(stack.os->call_count(), 0u);
}

TEST_F(signup_screen, register_checks_the_email_then_the_passwords_then_the_terms_and_sends_nothing_on_a_failure) {
    struct check_case {
        const char* email;
        const char* password;
        const char* repeated;
        const char* terms;
        std::string email_error;
        std::string message;
    };
    // The first row breaks all three rules and shows only the email error, and the second breaks
    // two and shows only the password text, which proves the order. "one " against "one" shows
    // that passwords are compared untrimmed.
    const check_case cases[] = {
        {"ann@example", "one", "two", "false", "Please enter a valid email", ""},
        {"ann@example.com", "one", "two", "false", "", "Passwords must match"},
        {"ann@example.com", "one", "one ", "true", "", "Passwords must match"},
        {"ann@example.com", "one", "one", "false", "", "Please accept the terms"},
        {"ann@example.com", "one", "one", "", "", "Please accept the terms"},
    };
    // One form serves every row, so a row that expects an empty text also proves that the previous
    // row's text was cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " " + c.password + "/" + c.repeated + " " + c.terms);
        fill(c.email, c.password, c.repeated, c.terms);
        vm->action(8);
        EXPECT_EQ(form->errors[1], c.email_error);
        EXPECT_EQ(form->message, c.message);
        EXPECT_EQ(form->values[10], "");
    }
    // Settling first gives a request sent by mistake the time to show up in the counts.
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), 0u);
    EXPECT_TRUE(stack.store.registrations.empty());
}

// email_error rejects an empty address, so Register has to skip that check for an empty entry and
// go on to the passwords. The outdated error on field 2 shows that the other inputs are still
// cleared.
TEST_F(signup_screen, an_empty_email_is_left_to_the_renderer_and_other_inputs_have_their_errors_cleared) {
    fill("", "one", "two");
    form->errors[2] = "old";
    vm->action(8);
    EXPECT_EQ(form->errors.count(1), 0u);  // neither set nor cleared
    EXPECT_EQ(form->errors[2], "");
    EXPECT_EQ(form->message, "Passwords must match");
}

TEST_F(signup_screen, an_accepted_registration_sends_the_entries_and_replaces_the_form_with_the_success_screen) {
    // Mixed case in the address shows that it is sent as typed, not lowered.
    fill("New@Example.com", "pw-1", "pw-1");
    form->values[11] = "PROMO";
    register_and_wait();

    ASSERT_EQ(stack.store.registrations.size(), 1u);
    const auto& sent = stack.store.registrations[0];
    EXPECT_EQ(sent.email, "New@Example.com");
    EXPECT_EQ(sent.name, "Ann");
    EXPECT_EQ(sent.forum_username, "annie");
    EXPECT_EQ(sent.password, "pw-1");
    EXPECT_EQ(std::count(form->calls.begin(), form->calls.end(), "get_value 11"), 0);  // the promo code is never read
    EXPECT_EQ(form->values[10], "");
    EXPECT_EQ(form->message, "");
    // The success screen takes the place of this form in its own form view, so going back does not
    // lead to a form already sent.
    ASSERT_EQ(form_view->replaced.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<signup_success_vm>(form_view->replaced[0]), nullptr);
}

TEST_F(signup_screen, a_refused_registration_shows_the_text_of_its_status) {
    struct reply_case {
        http_reply reply;
        std::string message;
    };
    // A 404 gives a fixed text and ignores the body. A 400 shows the body's message if there is
    // one, so "Name too short" appears while "{}" and an empty body give the general text. The 500
    // and 401 rows get the general text even though they carry a message.
    const reply_case cases[] = {
        {http_reply::with_status(404, "{\"message\":\"exists\"}"), "The email or name already exists"},
        {http_reply::with_status(400, "{\"message\":\"Name too short\"}"), "Name too short"},
        {http_reply::with_status(400, "{}"), "Registration failed"},
        {http_reply::with_status(400, ""), "Registration failed"},
        {http_reply::with_status(500, "{\"message\":\"Oops\"}"), "Registration failed"},
        {http_reply::with_status(401, "{\"message\":\"No\"}"), "Registration failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        stack.store.replies["signup"] = c.reply;
        fill("ann@example.com", "one", "one");
        register_and_wait();
        EXPECT_EQ(form->message, c.message);
        EXPECT_EQ(form->values[10], "");
        EXPECT_EQ(form->values[1], "ann@example.com");  // the entries stay
    }
    // One form went through all six refusals, so none of them may have led to the success screen.
    EXPECT_TRUE(form_view->replaced.empty());
}

TEST_F(signup_screen, a_second_registration_of_the_same_email_is_refused_by_the_service) {
    // No reply is forced here; the refusal comes from the fake service finding the account that
    // already exists.
    stack.store.add_user("taken@example.com", "x");
    fill("taken@example.com", "one", "one");
    register_and_wait();
    EXPECT_EQ(form->message, "The email or name already exists");
}

TEST_F(signup_screen, check_availability_needs_only_the_forum_name_and_shows_every_reply) {
    // Nothing has been filled in yet, so the missing forum name alone stops the question, and no
    // other entry is complained about.
    vm->action(4);
    EXPECT_EQ(form->errors[3], "Please enter a forum name");
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), 0u);

    stack.store.forum_names.insert("taken");
    const std::pair<const char*, const char*> cases[] = {
        {"free name", "free name is available"},
        {"taken", "Not available"},
    };
    for (const auto& [name, shown] : cases) {
        form->values[3] = name;
        vm->action(4);
        // The line still holds the previous answer when the next name is checked, so the waiting
        // text must overwrite it at once.
        EXPECT_EQ(form->values[9], "Checking availability...");
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(form->values[9], shown);
    }
    stack.store.failures["forum"] = 500;
    vm->action(4);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form->values[9], "Not available");
}

TEST_F(signup_screen, typing_clears_the_status_line_and_only_the_forum_name_clears_the_availability_line) {
    form->values[9] = "annie is available";
    form->values[10] = "Contacting Zelvo...";
    form->errors[2] = "Value required";
    // An input's own id sent to action stands for typing in it. It clears the status line and that
    // input's error, but an availability answer stays valid because the forum name has not
    // changed.
    vm->action(2);
    EXPECT_EQ(form->values[10], "");
    EXPECT_EQ(form->values[9], "annie is available");
    EXPECT_EQ(form->errors[2], "");

    form->values[10] = "Contacting Zelvo...";
    // An answer about the old forum name no longer applies once the name is edited, so the
    // availability line goes as well.
    vm->action(3);
    EXPECT_EQ(form->values[10], "");
    EXPECT_EQ(form->values[9], "");
    EXPECT_EQ(stack.os->call_count(), 0u);
}

TEST_F(signup_screen, replies_after_the_screen_was_let_go_change_nothing) {
    fill("new@example.com", "one", "one");
    vm->action(8);
    form->values[3] = "annie";
    // Now two requests are under way, a registration and an availability question, and both
    // answers will arrive too late.
    vm->action(4);
    form->calls.clear();
    form_view->calls.clear();
    // parent holds the other reference to the screen, so both it and vm have to let go before the
    // answers come in.
    parent->opened.clear();
    vm.reset();
    ASSERT_TRUE(stack.settle());
    // Letting the screen go does not cancel the request: the account is still registered, and only
    // the reply is dropped.
    EXPECT_EQ(stack.store.registrations.size(), 1u);
    EXPECT_TRUE(form->calls.empty());
    EXPECT_TRUE(form_view->calls.empty());
}

// The same fixture with logging on, so that there is a log to search.
class signup_with_logging : public signup_screen {
protected:
    signup_with_logging() : signup_screen(true) {}
};

TEST_F(signup_with_logging, no_password_reaches_the_log_or_the_form_whatever_it_holds) {
    // Each password starts with a marker found nowhere else.
    const std::string passwords[] = {"Qx7\"quoted\"", "Qx7\\back\\slash", "Qx7&amp;&", "Qx7 grüße ñ 密码",
                                     "Qx7'\\u0022\"}"};
    for (const auto& password : passwords) {
        SCOPED_TRACE(password);
        // Each round has two halves: a forced refusal whose text reaches the form, then an
        // acceptance by the service itself.
        stack.store.replies["signup"] = http_reply::with_status(400, "{\"message\":\"Password too weak\"}");
        fill("ann@example.com", password, password);
        register_and_wait();
        EXPECT_EQ(form->message, "Password too weak");

        // Without this the forced 400 would answer the second request as well.
        stack.store.replies.erase("signup");
        const std::string n = std::to_string(stack.store.registrations.size());
        fill("user" + n + "@example.com", password, password);
        // Has to follow fill, which writes the same forum name each time.
        form->values[3] = "forum" + n;
        register_and_wait();
        EXPECT_EQ(stack.store.registrations.back().password, password);  // sent unchanged
    }
    // One for each of the five passwords. The form goes on working after it was replaced, so a
    // single form and its list of calls cover all rounds.
    ASSERT_EQ(form_view->replaced.size(), 5u);

    const std::string log = stack.services->platform().log_text();
    // Proves that the exchanges are in the log; the marker searches below would also pass on an
    // empty one.
    EXPECT_NE(log.find("/users/register"), std::string::npos);  // the exchanges were logged
    EXPECT_EQ(log.find("Qx7"), std::string::npos);
    for (const auto& entry : stack.os->logged) EXPECT_EQ(entry.find("Qx7"), std::string::npos) << entry;
    for (const auto& call : form->calls) {
        if (call.rfind("get_value", 0) == 0) continue;
        EXPECT_EQ(call.find("Qx7"), std::string::npos) << call;
    }
}

TEST_F(signup_screen, a_refusal_that_repeats_the_password_is_not_shown) {
    for (const std::string password : {"Qx7\"quoted\"", "Qx7 grüße & \\"}) {
        std::string body = "{\"message\":";
        // Adds the text with its own quotes and escapes, so the first password stands in the body
        // as Qx7\"quoted\" and not as typed. Comparing the typed password with the raw body would
        // miss it.
        json::write_string(body, "Password " + password + " is too weak");
        stack.store.replies["signup"] = http_reply::with_status(400, body + "}");
        fill("ann@example.com", password, password);
        register_and_wait();
        // The general text takes the place of the service's message, although a 400 with a
        // harmless message is shown word for word.
        EXPECT_EQ(form->message, "Registration failed");
    }
}

TEST(signup_success, shows_the_same_four_fields_for_every_screen_type) {
    services_stack stack;
    auto view = std::make_shared<recording_view>();
    std::vector<Field> first;
    for (int type : {0, 1, 2}) {
        signup_success_vm vm(stack.ui, screen(type), stack.services.get(), nullptr, view, "a@b.c");
        const auto fields = vm.fields();
        ASSERT_EQ(fields.size(), 4u);
        // Only the Continue button has an id of its own, 0; the three fields above it have -1.
        EXPECT_EQ(ids_of(fields), (std::vector<int>{-1, -1, -1, 0}));
        EXPECT_EQ(fields[0].text, "Sign up was successful!");
        EXPECT_EQ(fields[0].size, field_size::large);
        EXPECT_EQ(fields[2].width, -600);
        EXPECT_EQ(fields[3].text, "Continue");
        EXPECT_EQ(fields[3].kind, FieldKind::button);
        for (const auto& f : fields) {
            EXPECT_EQ(f.align, field_align::centre);
            EXPECT_NE(f.size, form_default);
        }
        // The first screen type supplies the texts that the other two are compared with.
        if (first.empty()) first = fields;
        for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].text, first[i].text);
    }
}

TEST(signup_success, any_action_opens_a_sign_in_form_with_the_email_as_typed) {
    services_stack stack;
    auto view = std::make_shared<recording_view>();
    // Spaces at both ends and mixed case would reveal any trimming or lowering on the way to the
    // sign-in form.
    auto vm = std::make_shared<signup_success_vm>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, view,
                                                  " Ann@Example.COM ");
    auto rendered = render(*vm);
    EXPECT_EQ(rendered.form_view->title, "Activate Account");
    // Only 0 belongs to a button on this screen; 7 and -1 show that the id is not looked at.
    for (int id : {0, 7, -1}) {
        vm->action(id);
        auto signin = std::dynamic_pointer_cast<signin_viewmodel>(view->top());
        ASSERT_NE(signin, nullptr);
        auto shown = render(*signin);
        EXPECT_EQ(shown.form->values[1], " Ann@Example.COM ");
        // Only the email is handed over; the password input has no value at all.
        EXPECT_EQ(shown.form->values.count(2), 0u);
    }
    // Each action makes its own sign-in form and shows it by replacing the screen.
    EXPECT_EQ(view->replaced.size(), 3u);
    EXPECT_EQ(stack.os->call_count(), 0u);
    // There is no fixture to tidy up here, so the view lets go of the shown forms by hand before
    // the stack is destroyed.
    view->clear_shown();
}

}  // namespace
}  // namespace qv::test
