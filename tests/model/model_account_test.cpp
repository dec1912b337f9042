// The model's account operations: answers without an account session, and
// requests that stay registered until their answer is back on the model thread.
#include "model_fixture.h"

namespace qv::test {
namespace {

using model_account_test = model_fixture;

TEST_F(model_account_test, session_operations_without_an_account_session_answer_no_session_at_once) {
    std::vector<std::string> answers;
    // Profile and billing start with stale values, so the checks at the end prove that the
    // callbacks were handed empty objects and did not leave these untouched.
    account_user_profile profile;
    profile.id = 9;
    profile.confirmed = true;
    profile.name = "stale";
    account_billing billing;
    billing.id = 9;
    billing.plan = "stale";
    on_model([&](model& mm) {
        const auto status = [&](const char* op) {
            // Builds a callback that logs the operation's name with the number of its status, for
            // example "password 7". It holds answers by reference, so it must not outlive the test
            // body.
            return [&answers, op](http_status s) { answers.push_back(op + std::string(" ") + std::to_string(static_cast<int>(s))); };
        };
        mm.change_forumname("new-name", status("forum name"));
        mm.change_password("old", "new", status("password"));
        mm.update_profile("n", "s", "a", "p", "c", status("profile"));
        // The callback logs through the same helper and then stores the object it was given, so
        // that its fields can be checked after the task.
        mm.get_billing([&](http_status s, account_billing b) { status("billing")(s); billing = b; });
        mm.get_user_profile([&](http_status s, account_user_profile p) { status("get profile")(s); profile = p; });
        // Every answer came within this task, before it returned.
        EXPECT_EQ(answers.size(), 5u);
    });

    // The answers stand in call order, and 7 is the number of the status for a missing session.
    EXPECT_EQ(answers, (std::vector<std::string>{"forum name 7", "password 7", "profile 7", "billing 7", "get profile 7"}));
    EXPECT_EQ(profile.id, 0);
    EXPECT_FALSE(profile.confirmed);
    EXPECT_EQ(profile.name, "");
    EXPECT_EQ(billing.id, 0);
    EXPECT_EQ(billing.plan, "");
    // No request went out, so the answers came from the model itself.
    EXPECT_EQ(os->call_count(), 0u);
    EXPECT_EQ(m->net_nextid(), 1);  // no id was drawn
}

TEST_F(model_account_test, an_answer_stays_registered_until_it_is_back_on_the_model_thread) {
    ASSERT_EQ(sign_in(), "");
    const std::string url = std::string(account_base) + "/users/forum/username/change/ann@example.com";
    os->set_handler([&](const http_call& call) {
        // Holds back the reply to the name change alone; the other requests get the store's normal
        // answer.
        if (call.url == url) return http_reply::held_reply(403);
        return store.answer(call);
    });
    std::vector<http_status> answers;
    on_model([&](model& mm) { mm.change_forumname("ann2", [&](http_status s) { answers.push_back(s); }); });
    // The name change is the latest request, so its index is the call count less one. A request
    // sent after it would break this, which the URL check below would show.
    const size_t call = os->call_count() - 1;
    ASSERT_EQ(os->call(call).url, url);
    EXPECT_EQ(os->call(call).body, "{\"username\":\"ann2\"}");
    EXPECT_EQ(m->net_operation_count(), 1u);

    os->release(call);
    os->gui.pump();  // the reply reaches the GUI thread and only re-posts
    EXPECT_TRUE(answers.empty());
    // The answer now waits as one task in the model's queue; the pump() below runs it, and that
    // calls the callback and ends the registration.
    EXPECT_EQ(model_queue.size(), 1u);
    pump();

    // The held 403 arrives as authz, and the one-element vector also proves that the callback ran
    // once.
    EXPECT_EQ(answers, std::vector<http_status>{http_status::authz});
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_account_test, requests_without_a_session_go_out_before_any_sign_in) {
    std::vector<std::string> logged_at_answer;
    std::vector<std::string> answers;
    on_model([&](model& mm) {
        mm.plans([&](http_status s, std::vector<account_plan> plans) {
            // Copies the log inside the callback, so that lines logged later cannot hide whether
            // the count came before the answer.
            logged_at_answer = os->logged;
            answers.push_back("plans " + std::to_string(static_cast<int>(s)) + " " + std::to_string(plans.size()));
        });
        mm.zelvo_validate_receipt("gold", "receipt-bytes", [&](http_status s) {
            answers.push_back("receipt " + std::to_string(static_cast<int>(s)));
        });
        mm.is_forum_name_availible("ann", [&](http_status s, std::string message) {
            answers.push_back("forum " + std::to_string(static_cast<int>(s)) + " " + message);
        });
    });

    // The stand-in service knows neither the plans nor the receipt path and
    // answers them 404; the forum name is free.
    std::sort(answers.begin(), answers.end());
    // In "plans 2 0" the 2 is the status for the 404 and the 0 the number of plans; the forum
    // name's 0 is the status for success.
    EXPECT_EQ(answers, (std::vector<std::string>{"forum 0 ann is available", "plans 2 0", "receipt 2"}));
    ASSERT_FALSE(logged_at_answer.empty());
    EXPECT_EQ(logged_at_answer.back(), "0");  // the number of plans, logged before the answer
    // Without this flag the loop would pass silently if no receipt request had been sent.
    bool receipt_sent = false;
    for (const auto& call : os->calls())
        if (call.url == std::string(account_base) + "/users/payments/apple") {
            receipt_sent = true;
            // The e-mail is empty because nobody has signed in yet.
            EXPECT_EQ(call.body, "{\"email\":\"\",\"plan\":\"gold\",\"receipt-data\":\"receipt-bytes\"}");
        }
    EXPECT_TRUE(receipt_sent);
}

TEST_F(model_account_test, a_password_change_replaces_a_remembered_password_and_only_that) {
    struct scenario {
        bool remember;
        const char* current;  // what the user gives as the current password
        http_status answer;
        const char* remembered;  // in the password store afterwards
    };
    // The three cases are a remembered password that gets replaced, a refused change that leaves
    // the old one, and a successful change that must not start remembering. The quote in the new
    // password checks that it is stored unaltered.
    const scenario scenarios[] = {
        {true, "secret", http_status::ok, "n3w\"pass"},
        {true, "wrong", http_status::bad_request, "secret"},
        {false, "secret", http_status::ok, ""},
    };
    for (const scenario& s : scenarios) {
        // Sets the account up with "secret" again, because the change in the first round succeeded
        // and the next sign-in uses the old password.
        store.add_user("ann@example.com", "secret");
        ASSERT_EQ(sign_in("ann@example.com", "secret", s.remember), "");
        std::vector<http_status> answers;
        on_model([&](model& mm) {
            mm.change_password(s.current, "n3w\"pass", [&](http_status st) { answers.push_back(st); });
        });
        pump();
        EXPECT_EQ(answers, std::vector<http_status>{s.answer}) << s.remember << s.current;
        // The empty string in the last scenario means that no password is remembered.
        EXPECT_EQ(os->passwords["ann@example.com"], s.remembered) << s.remember << s.current;
    }
}

}  // namespace
}  // namespace qv::test
