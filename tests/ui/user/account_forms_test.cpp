// The edit-profile, change-password and change-forum-name forms against the
// real services over the fake account service: their fields, the texts for
// each answer and refusal, "Save" offered only once a profile is known, the
// remembered password following a change, and passwords kept out of every
// log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"

namespace qv::test {
namespace {

// GoogleTest builds a new fixture, and so a new stack, for every test, so injected failures and
// changed accounts end with the test. Inside one test they stay until overwritten or erased, and
// the scenario loops below are ordered with that in mind.
class account_forms : public ::testing::Test {
protected:
    // The default argument gives TEST_F the parameterless constructor it needs, while the logging
    // fixture further down passes true.
    explicit account_forms(bool logging = false) : stack(logging) {}

    void SetUp() override {
        auto& profile = stack.store.accounts[services_stack::user].profile;
        profile.name = "Ann Lee";
        profile.address = "1 High St";
        profile.phone = "0113";
        profile.company = "Lee & Co";
        profile.forum_username = "annl";
    }

    // Returns a reference into the fake service's own data, so a test can check what a save left
    // there and can also plant a value before a form reads it.
    account_user_profile& served() { return stack.store.accounts[services_stack::user].profile; }

    // Every field in column 0 to 1 on its own row, with the given ids, texts
    // and the left-aligned size-1 defaults except where listed.
    static void expect_rows(const std::vector<Field>& fields, const std::vector<int>& ids,
                            const std::vector<std::string>& texts) {
        // Guards the loop against indexing past ids when the counts differ. texts is indexed with
        // the same i but its length is not checked, so a caller passes as many texts as ids.
        ASSERT_EQ(fields.size(), ids.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fields[i].row, static_cast<int>(i));
            EXPECT_EQ(fields[i].column, 0);
            EXPECT_EQ(fields[i].column_end, 1);
            EXPECT_EQ(fields[i].id, ids[i]);
            EXPECT_EQ(fields[i].text, texts[i]);
            // These two only require that size and alignment were set to something other than
            // form_default. Which value a row has is checked by the callers.
            EXPECT_NE(fields[i].size, form_default);
            EXPECT_NE(fields[i].align, form_default);
        }
    }

    services_stack stack;
};

// ---- edit profile ------------------------------------------------------------

TEST_F(account_forms, edit_profile_describes_its_form) {
    edit_profile_viewmodel vm(stack.ui, ScreenType::desktop, stack.services.get(), {}, false);
    const auto fields = vm.fields();
    // List position is the row and the number is the id, and the two differ: "Name" is row 3 but
    // id 1, "Save" is row 8 but id 7. The form's values and is_enabled() and the model's action()
    // go by id, so later tests use form.values[1] for the name. Rows with no id of their own have
    // -1.
    expect_rows(fields, {9, 2, -1, 1, 3, 4, 5, 6, 7, 8},
                {"Loading...", "", "", "Name", "Address", "Phone", "Company", "", "Save", "Cancel"});
    EXPECT_EQ(fields[0].align, field_align::centre);
    EXPECT_EQ(fields[0].width, 0);
    for (size_t i = 1; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].align, field_align::left);
        EXPECT_EQ(fields[i].width, -300);
        // Row 7, the one with id 6, is the single small row.
        EXPECT_EQ(fields[i].size, i == 7 ? field_size::small : field_size::normal);
    }
    EXPECT_EQ(fields[4].subtype, FieldSubtype::multiline);
    EXPECT_EQ(fields[5].subtype, FieldSubtype::phone);
    // Neither button is marked required here, unlike "Change" in the two other forms.
    EXPECT_FALSE(fields[8].required);
    EXPECT_FALSE(fields[9].required);
    EXPECT_FALSE(vm.reserved_flag_7());
}

TEST_F(account_forms, edit_profile_shows_the_copy_then_the_fresh_read_and_saves_it) {
    ASSERT_TRUE(stack.sign_in());
    account_user_profile copy;
    copy.name = "Old Name";
    copy.forum_username = "annl";
    // The last argument says whether the copy counts as a profile that was really read. It decides
    // if "Save" may be offered when this form's own read fails.
    auto vm = std::make_shared<edit_profile_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), copy, true);
    auto shown = render(*vm);
    auto& form = *shown.form;
    EXPECT_EQ(shown.form_view->title, "Edit Profile");
    // The read's answer arrives during settle(), so before that call the form can only show the
    // copy's name. The same field turning into "Ann Lee" afterwards proves the fresh read replaced
    // it.
    EXPECT_EQ(form.values[1], "Old Name");
    for (int id = 1; id <= 9; ++id) EXPECT_FALSE(form.is_enabled(id)) << id;  // "Cancel" too
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form.values[1], "Ann Lee");
    EXPECT_EQ(form.values[3], "1 High St");
    EXPECT_EQ(form.values[4], "0113");
    EXPECT_EQ(form.values[5], "Lee & Co");
    // Id 9 is the "Loading..." line, which has to be emptied once the read is answered.
    EXPECT_EQ(form.values[9], "");
    for (int id = 1; id <= 9; ++id) EXPECT_TRUE(form.is_enabled(id)) << id;

    // The quotes have to come through the request unchanged, and the emptied address has to
    // overwrite the stored one instead of being taken as "not edited". Phone and forum name are
    // left alone and must keep their values from SetUp.
    form.values[1] = "Ann \"Q\" Lee";
    form.values[3] = "";
    vm->action(7);
    // Checked before settle(): the form is locked from the click on, "Cancel" included, not just
    // when the answer comes.
    EXPECT_FALSE(form.is_enabled(8));
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form.closed);
    EXPECT_EQ(served().name, "Ann \"Q\" Lee");
    EXPECT_EQ(served().address, "");
    EXPECT_EQ(served().phone, "0113");
    EXPECT_EQ(served().forum_username, "annl");
}

TEST_F(account_forms, edit_profile_offers_save_only_once_a_profile_was_read) {
    // The profile screen's copy is no read when its own read failed: a save
    // from here would send empty fields over the user's profile.
    ASSERT_TRUE(stack.sign_in());
    // The failure stays in the store through both passes of the loop, until it is erased below. It
    // is keyed to the profile read; saving has its own key, "update_profile".
    stack.store.failures["profile"] = 500;
    for (bool copy_read : {false, true}) {
        SCOPED_TRACE(copy_read);
        account_user_profile copy;
        if (copy_read) copy.name = "Ann Lee";
        auto vm =
            std::make_shared<edit_profile_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), copy, copy_read);
        auto shown = render(*vm);
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(shown.form->message, "Error fetching your Zelvo profile");
        EXPECT_EQ(shown.form->values[1], copy.name);
        // With no profile read from either source "Save" stays disabled, while "Cancel" must work
        // in both passes so the user can leave.
        EXPECT_EQ(shown.form->is_enabled(7), copy_read);
        EXPECT_TRUE(shown.form->is_enabled(8));
        // Taken after the failed read has settled, so the difference is the click's own doing: one
        // call when the copy was a real read, none otherwise.
        const size_t calls = stack.os->call_count();
        vm->action(7);
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(stack.os->call_count(), calls + (copy_read ? 1 : 0));
        // An empty form sent by mistake would show up here as a lost name.
        if (!copy_read) {
            EXPECT_EQ(served().name, "Ann Lee");
        }
    }

    // A later successful read makes the form usable.
    stack.store.failures.erase("profile");
    auto vm = std::make_shared<edit_profile_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                       account_user_profile{}, false);
    auto shown = render(*vm);
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(shown.form->is_enabled(7));
    // The second pass did send a save, but its copy carried the same name, so "Ann Lee" is
    // expected whether or not that save was stored.
    EXPECT_EQ(shown.form->values[1], "Ann Lee");
}

TEST_F(account_forms, edit_profile_save_failures_keep_the_typed_values_for_another_try) {
    ASSERT_TRUE(stack.sign_in());
    auto vm = std::make_shared<edit_profile_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                       account_user_profile{}, false);
    auto shown = render(*vm);
    ASSERT_TRUE(stack.settle());
    // Set after the first read has settled, so the form holds a profile and "Save" is usable; just
    // the save is refused.
    stack.store.failures["update_profile"] = 400;
    shown.form->values[1] = "Typed";
    vm->action(7);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(shown.form->message, "Failed to save profile");
    EXPECT_EQ(shown.form->values[1], "Typed");
    EXPECT_TRUE(shown.form->is_enabled(7));
    EXPECT_FALSE(shown.form->closed);
    EXPECT_EQ(served().name, "Ann Lee");

    // "Cancel" closes at once, with no settle() in between, because it waits for no answer.
    vm->action(8);
    EXPECT_TRUE(shown.form->closed);
}

TEST_F(account_forms, edit_profile_without_a_session_says_not_connected) {
    // No sign_in() here, yet the copy is passed as read. Otherwise "Save" would stay disabled
    // after the failed read and the check on it at the end would not hold.
    auto vm = std::make_shared<edit_profile_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                       account_user_profile{}, true);
    auto shown = render(*vm);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(shown.form->message, "Not connected to Zelvo");
    vm->action(7);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(shown.form->message, "Not connected to Zelvo");
    EXPECT_TRUE(shown.form->is_enabled(7));
    EXPECT_FALSE(shown.form->closed);
}

// ---- change password -------------------------------------------------------

TEST_F(account_forms, change_password_describes_its_form) {
    change_password_viewmodel vm(stack.ui, ScreenType::desktop, stack.services.get());
    const auto fields = vm.fields();
    // Rows 1, 3 and 5 are captions with id -1, and the entries beneath them are ids 1, 2 and 3.
    // The last caption and its entry differ in the case of one letter, and the comparison is
    // exact.
    expect_rows(fields, {6, -1, 1, -1, 2, -1, 3, 4, 5},
                {"", "Current Password", "Current Password", "New Password", "New Password", "Confirm password",
                 "Confirm Password", "Change", "Cancel"});
    EXPECT_EQ(fields[0].color, 4);
    for (int i : {2, 4, 6}) EXPECT_EQ(fields[i].subtype, FieldSubtype::password);
    EXPECT_TRUE(fields[7].required);
    EXPECT_FALSE(fields[8].required);
    EXPECT_EQ(fields[2].width, -300);
    EXPECT_EQ(fields[1].width, 0);
}

TEST_F(account_forms, change_password_checks_its_entries_before_anything_is_sent) {
    ASSERT_TRUE(stack.sign_in());
    auto vm = std::make_shared<change_password_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
    auto shown = render(*vm);
    auto& form = *shown.form;
    EXPECT_EQ(shown.form_view->title, "Change Password");
    EXPECT_FALSE(form.is_enabled(4));
    // An action with an entry's id, not a button's, is what enables "Change". The next test does
    // the same with id 1.
    vm->action(2);
    EXPECT_TRUE(form.is_enabled(4));

    struct scenario {
        const char* current;
        const char* fresh;
        const char* confirmation;
        // The id of the entry that must carry the error: 3 for the confirmation, 2 for the new
        // password.
        int input;
        const char* error;
    };
    // In the second row the confirmation differs by a trailing space alone, so entries must be
    // compared without trimming. In the third the two new entries match, so the check against the
    // current password gets its turn.
    const scenario scenarios[] = {
        {"secret", "secret", "other", 3, "Passwords must match"},  // the mismatch is reported first
        {"secret", "new", "new ", 3, "Passwords must match"},
        {"secret", "secret", "secret", 2, "Password is unchanged"},
    };
    const size_t calls = stack.os->call_count();
    for (const scenario& s : scenarios) {
        form.values = {{1, s.current}, {2, s.fresh}, {3, s.confirmation}};
        form.errors.clear();
        vm->action(4);
        EXPECT_EQ(form.errors[s.input], s.error);
        // One error per click: in the first row the new password also equals the current one, but
        // "Password is unchanged" must not be added to the mismatch.
        EXPECT_EQ(form.errors.size(), 1u);
    }
    // Settling before the count is compared gives a request that was queued by mistake the chance
    // to show up.
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), calls);
}

TEST_F(account_forms, change_password_answers) {
    struct scenario {
        bool signed_in;
        const char* current;
        const char* message;  // "" when the form closes
    };
    // The order matters because the stack is shared: signing in is not undone, so the signed-out
    // case comes first, and success comes last because it changes the password the other rows
    // start from.
    const scenario scenarios[] = {
        {false, "secret", "Not connected to Zelvo"},
        {true, "wrong", "Failed to change password"},
        {true, "secret", ""},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.current);
        if (s.signed_in) {
            // Signing in with true has the password remembered, which gives the password store an
            // old entry for the change to replace.
            ASSERT_TRUE(stack.sign_in(true));
        }
        auto vm = std::make_shared<change_password_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
        auto shown = render(*vm);
        auto& form = *shown.form;
        form.values = {{1, s.current}, {2, "n3w"}, {3, "n3w"}};
        vm->action(1);
        vm->action(4);
        // Checked before settle(): the progress text and the disabled button belong to the time
        // between click and answer.
        EXPECT_EQ(form.values[6], "Changing Password...");
        EXPECT_FALSE(form.is_enabled(4));
        ASSERT_TRUE(stack.settle());
        // An empty expected message stands for success: "" must close the form with no message,
        // while "Failed to change password" must leave it open.
        EXPECT_EQ(form.closed, *s.message == '\0');
        EXPECT_EQ(form.message, s.message);
        // After a refusal the progress text is gone, "Change" works again and the typed new
        // password is still there, so the user can correct one entry and retry.
        if (!form.closed) {
            EXPECT_EQ(form.values[6], "");
            EXPECT_TRUE(form.is_enabled(4));
            EXPECT_EQ(form.values[2], "n3w");
        }
    }
    // The service holds the new password and so does the password store,
    // which kept the old one for the next start.
    EXPECT_EQ(stack.store.password_of(services_stack::user), "n3w");
    EXPECT_EQ(stack.os->passwords[services_stack::user], "n3w");
}

TEST_F(account_forms, a_change_answer_after_the_form_was_let_go_changes_nothing) {
    ASSERT_TRUE(stack.sign_in());
    auto vm = std::make_shared<change_password_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
    auto shown = render(*vm);
    shown.form->values = {{1, "secret"}, {2, "n3w"}, {3, "n3w"}};
    vm->action(4);
    // Drops what rendering and the click recorded, so a call found at the end can only come from
    // later. The test still holds the form after the model is released, so a late answer that
    // touched it would be seen.
    shown.form->calls.clear();
    vm.reset();
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(shown.form->calls.empty());
}

class account_forms_logging : public account_forms {
protected:
    account_forms_logging() : account_forms(true) {}
};

TEST_F(account_forms_logging, a_password_change_never_logs_the_passwords_whatever_they_hold) {
    ASSERT_TRUE(stack.sign_in(true));
    // The samples hold quotes, backslashes and braces, which could end or escape a quoted string
    // early and leave the rest of a password unmasked. All start with the plain letters "Qz9", so
    // a search finds a leak even if the characters after them were written in escaped form.
    const std::string fresh[] = {"Qz9\"quo\"ted'", "Qz9\\back\\slash\\", "Qz9\\\"}{\\u0022"};
    // Each round's new password becomes the next round's current one, so the first two samples are
    // sent in both roles, and the sign-in password is sent as the current one in the first round.
    std::string current = services_stack::password;
    for (const auto& password : fresh) {
        SCOPED_TRACE(password);
        auto vm = std::make_shared<change_password_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
        auto shown = render(*vm);
        shown.form->values = {{1, current}, {2, password}, {3, password}};
        vm->action(4);
        ASSERT_TRUE(stack.settle());
        ASSERT_TRUE(shown.form->closed);
        EXPECT_EQ(stack.store.password_of(services_stack::user), password);
        current = password;
    }
    const std::string log = stack.services->platform().log_text();
    // Without this, the searches below would also pass on a log that had recorded nothing.
    EXPECT_NE(log.find("/users/password/change/"), std::string::npos);  // the exchanges were logged
    const auto bytes = read_file(stack.dir.path() + "/error.log");
    const std::string file(bytes.begin(), bytes.end());
    EXPECT_EQ(file, log);
    // The text in memory and the file are searched for the samples and for the original password,
    // which was sent at sign-in too.
    for (const std::string& text : {log, file}) {
        EXPECT_EQ(text.find("Qz9"), std::string::npos);
        EXPECT_EQ(text.find(services_stack::password), std::string::npos);
    }
    // Lines handed to the fake system's own log are a separate output, so they are searched as
    // well.
    for (const auto& entry : stack.os->logged) EXPECT_EQ(entry.find("Qz9"), std::string::npos) << entry;
}

// ---- change forum name -----------------------------------------------------

TEST_F(account_forms, change_forumname_describes_its_form) {
    change_forumname_viewmodel vm(stack.ui, ScreenType::desktop, stack.services.get());
    const auto fields = vm.fields();
    // The three text rows have different jobs in the tests below: id 4 shows the progress of a
    // change, id 6 that of the fetch, and id 5 the current forum name.
    expect_rows(fields, {4, 6, 5, 1, 2, 3}, {"", "", "", "Forum Name", "Change", "Cancel"});
    const int colours[] = {4, 4, 5, 7, 7, 7};
    const int widths[] = {0, 0, 0, -300, -300, -300};
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].color, colours[i]);
        EXPECT_EQ(fields[i].width, widths[i]);
        EXPECT_EQ(fields[i].align, field_align::left);
    }
    EXPECT_EQ(fields[3].kind, FieldKind::input);
    EXPECT_TRUE(fields[4].required);
    EXPECT_FALSE(fields[5].required);
}

TEST_F(account_forms, change_forumname_reads_the_name_for_each_answer) {
    struct scenario {
        bool signed_in;
        std::string name;
        int failure;
        const char* message;
        const char* progress;
        const char* shown;
    };
    // "before" in the last column means the answer must leave the name line untouched. The 503 row
    // comes last because its failure is not erased and would spoil a later read.
    const scenario scenarios[] = {
        {false, "annl", 0, "Not connected to Zelvo", "Failed to fetch forum name", "before"},
        {true, "annl", 0, "", "", "annl"},
        {true, "", 0, "", "You do not currently have a forum name", "before"},
        {true, "annl", 503, "Error fetching your Zelvo profile", "Failed to fetch forum name", "before"},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.progress);
        if (s.signed_in) {
            ASSERT_TRUE(stack.sign_in());
        }
        served().forum_username = s.name;
        if (s.failure) stack.store.failures["profile"] = s.failure;
        auto vm = std::make_shared<change_forumname_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
        auto shown = render(*vm);
        EXPECT_EQ(shown.form_view->title, "Forum Name");
        EXPECT_EQ(shown.form->values[6], "Fetching forum name...");
        // Planted after rendering but before the answer: a successful read with a name replaces
        // it, and the other answers must not.
        shown.form->values[5] = "before";
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(shown.form->message, s.message);
        EXPECT_EQ(shown.form->values[6], s.progress);
        EXPECT_EQ(shown.form->values[5], s.shown);
    }
}

TEST_F(account_forms, change_forumname_shows_the_name_the_service_holds_after_a_change) {
    ASSERT_TRUE(stack.sign_in());
    // Marks the name as in use by someone, so the first change below is refused by the service and
    // not by a check in the form.
    stack.store.forum_names.insert("taken");
    auto vm = std::make_shared<change_forumname_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
    auto shown = render(*vm);
    auto& form = *shown.form;
    // Lets the opening read finish first, so that "annl" is on show before the refused change and
    // can be seen to survive it.
    ASSERT_TRUE(stack.settle());

    form.values[1] = "taken";
    vm->action(2);
    EXPECT_EQ(form.values[4], "Changing Forum Name...");
    EXPECT_FALSE(form.is_enabled(2));
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form.message, "Failed to change forum name");
    EXPECT_EQ(form.values[4], "");
    EXPECT_TRUE(form.is_enabled(2));
    // A refusal keeps both names apart: the typed one stays in the entry for another try, and the
    // line above still shows the one in force.
    EXPECT_EQ(form.values[1], "taken");
    EXPECT_EQ(form.values[5], "annl");

    form.values[1] = "ann.lee";
    vm->action(2);
    ASSERT_TRUE(stack.settle());
    // The service and the form are compared separately, because a form that merely echoed the
    // typed text would say nothing about what was stored.
    EXPECT_EQ(served().forum_username, "ann.lee");
    EXPECT_EQ(form.values[5], "ann.lee");
    EXPECT_EQ(form.values[6], "");
    EXPECT_EQ(form.message, "");  // cleared by the click
    EXPECT_FALSE(form.closed);    // it never closes by itself

    vm->action(3);
    EXPECT_TRUE(form.closed);
}

}  // namespace
}  // namespace qv::test
