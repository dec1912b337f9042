// The plans screen against the real services over the fake account service:
// nothing asked before the first load, the busy texts, the field lists the
// desktop store gives (no payments possible), the billing refusals, and the
// purchase verification with a store double that can take payments.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/plan/plan_viewmodel.h"
#include "ui/plan/store_proxy.h"

namespace qv::test {
namespace {

// A store that can take payments and answers as a test tells it to.
class paying_store : public store_interface {
public:
    // Operations are recorded with their arguments, except can_make_payments, which leaves no
    // entry here although recording_view does list it.
    std::vector<std::string> calls;
    // A strong reference, which keeps the view model alive after the fixture lets go of vm. Tests
    // call its on_ methods to play the store's part.
    std::shared_ptr<StoreViewmodel> registered;
    // Empty unless a test sets it, and an empty receipt is shown as "No receipt available".
    std::string receipt;

    void register_store_vm(std::shared_ptr<StoreViewmodel> vm) override {
        calls.push_back("register_store_vm");
        registered = std::move(vm);
    }
    bool can_make_payments() override { return true; }
    void fetch_products(std::vector<std::string> ids) override {
        std::string joined;
        // A space goes before each id, giving "fetch_products gold silver"; recording_view
        // separates the ids with commas instead, so the expected strings differ between the two
        // stores.
        for (const auto& id : ids) joined += " " + id;
        calls.push_back("fetch_products" + joined);
    }
    void subscription_purchase(std::string email, std::string id) override {
        calls.push_back("subscription_purchase " + email + " " + id);
    }
    void subscription_restore(std::string email) override { calls.push_back("subscription_restore " + email); }
    void subscription_cancel(std::string id) override { calls.push_back("subscription_cancel " + id); }
    std::string subscription_receipt(std::string id) override {
        calls.push_back("subscription_receipt " + id);
        return receipt;
    }
    void subscription_manage() override { calls.push_back("subscription_manage"); }
};

class plans_screen : public ::testing::Test {
protected:
    // Passing true turns logging on, which the log_text() checks need.
    plans_screen() : stack(true) {
        // The middle plan has no product id and is left out of what the store is asked for.
        // Products are therefore numbered without it: gold is 0 and silver is 1, not 2.
        stack.store.plans = {plan("Gold plan", "gold"), plan("No store", ""), plan("Silver plan", "silver")};
        auto& billing = stack.store.accounts[services_stack::user].billing;
        billing.plan = "Free";
        billing.billing_date = "2020-01-31";
        // This matches neither gold nor silver, so no listed product starts out as the current
        // plan.
        billing.product_id = "free";
    }

    static account_plan plan(const char* name, const char* product_id) {
        account_plan p;
        p.name = name;
        p.product_id = product_id;
        return p;
    }

    void make(std::shared_ptr<store_interface> store) {
        vm = std::make_shared<plan_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, store);
    }

    // Points form and form_view at the latest render, so a check made after show() or follow()
    // sees only what that render received. It has to run before follow(), which reads form_view.
    void show() {
        auto rendered = render(*vm);
        form = rendered.form;
        form_view = rendered.form_view;
    }

    // Settles, and renders the screen again each time it asks to be shown
    // anew, as the front end does.
    // With a reply held, `until` says when the rest has arrived.
    void follow(const std::function<bool()>& until = nullptr) {
        // Rendering again runs another load, which can start new work, so one round is not enough.
        // The loop ends when a round finishes without the screen asking to be replaced.
        for (;;) {
            if (until) {
                // The wait also ends on a request to be replaced, because until() may depend on
                // work that only the next load starts.
                ASSERT_TRUE(stack.wait_until([&] { return !form_view->replaced.empty() || until(); }));
            } else {
                ASSERT_TRUE(stack.settle());
            }
            if (form_view->replaced.empty()) return;
            // Moves form_view on to the new render; without this the old request would still be in
            // replaced and the loop would not end.
            show();
        }
    }

    size_t calls_to(const std::string& path) const {
        // Kept in a local so that begin() and end() belong to the same list. The whole URL is
        // compared, so a longer path under the same prefix is not counted.
        const auto calls = stack.os->calls();
        return std::count_if(calls.begin(), calls.end(), [&](const http_call& c) {
            return c.url == std::string(services_stack::account_base) + path;
        });
    }

    // One expected field, filled in member order: {-1, label, "Current Plan", 2, 1, 7, 1} means
    // size 2, align 1, color 7 and weight 1, with width left at 0.
    struct row {
        int id;
        FieldKind kind;
        std::string text;
        int size;
        int align;
        int color;
        int weight = 0;
        int width = 0;
    };
    static void expect_fields(const std::vector<Field>& fields, const std::vector<row>& rows) {
        // Has to stop here on a mismatch, since the loop indexes fields by the length of rows and
        // could read past its end.
        ASSERT_EQ(fields.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::to_string(i) + " " + rows[i].text);
            // The cell is derived from the position instead of being listed: the field at index 4
            // must span rows 4 to 5 in the single column.
            EXPECT_EQ(fields[i].row, static_cast<int>(i));
            EXPECT_EQ(fields[i].row_end, static_cast<int>(i) + 1);
            EXPECT_EQ(fields[i].column_end, 1);
            EXPECT_EQ(fields[i].id, rows[i].id);
            EXPECT_EQ(fields[i].kind, rows[i].kind);
            EXPECT_EQ(fields[i].text, rows[i].text);
            EXPECT_EQ(fields[i].size, rows[i].size);
            EXPECT_EQ(fields[i].align, rows[i].align);
            EXPECT_EQ(fields[i].color, rows[i].color);
            EXPECT_EQ(fields[i].weight, rows[i].weight);
            EXPECT_EQ(fields[i].width, rows[i].width);
            EXPECT_TRUE(fields[i].required);
        }
    }

    // The ten rows above the product part. Only the busy text and the current plan's title vary;
    // the address and billing date are those set up by the fixture.
    std::vector<row> header(const std::string& busy, const std::string& title) const {
        const auto label = FieldKind::label, spacer = FieldKind::spacer;
        return {{3, label, busy, 1, 1, 4},
                {8, label, "", 1, 1, 6},
                {-1, spacer, "", 1, 1, 7},
                {-1, label, "Current Plan", 2, 1, 7, 1},
                {-1, label, services_stack::user, 1, 1, 7},
                {-1, label, title, 2, 1, 5},
                {-1, label, "Billing Date", 0, 1, 7},
                {-1, label, "2020-01-31", 1, 1, 7},
                {-1, spacer, "", 1, 1, 7},
                {-1, spacer, "", 1, 1, 7}};
    }

    // The rows that close the list with or without products. Both labels carry id 6, so that id
    // alone does not tell them apart; 5 restores and 7 manages.
    static std::vector<row> footer() {
        return {{6, FieldKind::label,
                 "If your purchase is not reflecting in the subscription detail please click the restore button", 1,
                 1, 7, 0, -500},
                {5, FieldKind::button, "Restore", 1, 1, 7, 0, -300},
                {6, FieldKind::label, "Downgrade or cancel your subscriptions, if you have any.", 1, 1, 7, 0, -500},
                {7, FieldKind::button, "Manage Subscriptions", 1, 1, 7, 0, -300}};
    }

    services_stack stack;
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<plan_viewmodel> vm;
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};

TEST_F(plans_screen, asks_nothing_before_its_first_load_and_only_once_after) {
    ASSERT_TRUE(stack.sign_in());
    // The proxy forwards to the view, so view->calls shows what the screen asked of the store.
    make(std::make_shared<store_proxy>(stack.services.get(), view));
    expect_fields(vm->fields(), {{3, FieldKind::label, "", 1, 1, 4}});
    // Gives anything the constructor might have started time to reach the service, so that the
    // zero count below means something.
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(calls_to("/zelvo/plans"), 0u);
    EXPECT_TRUE(view->calls.empty());

    // With both replies held, the second show() is certain to happen while the first load's
    // requests are still open.
    stack.store.modes["plans"] = http_reply::held;
    stack.store.modes["billing"] = http_reply::held;
    show();
    EXPECT_EQ(form_view->title, "Plan");
    // Each open request adds its own clause with a trailing comma, and the clause goes away when
    // its reply arrives.
    EXPECT_EQ(form->values[3], "Busy fetching current available plans, fetching Zelvo account detail,");
    show();  // a second load before the replies
    ASSERT_TRUE(stack.wait_until([&] { return stack.os->pending_count() == 2; }));
    // One call per path, although the screen was loaded twice: the second load does not repeat
    // requests that are still open.
    EXPECT_EQ(calls_to("/zelvo/plans"), 1u);
    EXPECT_EQ(calls_to(std::string("/users/billing/") + services_stack::user), 1u);
    stack.os->release_all();
    ASSERT_TRUE(stack.settle());
}

TEST_F(plans_screen, on_the_desktop_it_says_payments_are_not_possible_and_offers_no_product) {
    ASSERT_TRUE(stack.sign_in());
    make(std::make_shared<store_proxy>(stack.services.get(), view));
    // Fixes the order of the two replies. Without it either could arrive first, and the exact
    // lists of store calls below could not be relied on.
    stack.store.modes["billing"] = http_reply::held;
    show();
    // The plan list first.
    ASSERT_TRUE(stack.wait_until([&] { return view->calls.size() == 2; }));
    EXPECT_EQ(form->values[3], "Busy fetching Zelvo account detail,");
    // The plan list alone is enough to register with the store and ask for products; the restore
    // waits for the billing reply.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"register_store_vm", "fetch_products gold,silver"}));
    stack.os->release_all();
    follow();

    EXPECT_EQ(view->calls, (std::vector<std::string>{"register_store_vm", "fetch_products gold,silver",
                                                     "subscription_restore ann@example.com", "can_make_payments"}));
    // The verifying clause outlasts the replies here. In the paying store's test it is gone after
    // on_restore_finished() has been called.
    auto expected = header("Busy verifying subscriptions with store,", "Free");
    expected.push_back({-1, FieldKind::label, "Unable to purchase subscriptions", 3, 1, 6});
    expected.push_back({-1, FieldKind::label, "No Available Plans", 2, 1, 7, 1});
    for (const auto& r : footer()) expected.push_back(r);
    expect_fields(vm->fields(), expected);
    EXPECT_EQ(form->message, "");

    const std::string log = stack.services->platform().log_text();
    EXPECT_NE(log.find("not authorized for payments"), std::string::npos);
    // Both ids came from the service's plan list, but the desktop store supplied no product for
    // either, so each is logged and no product rows appear.
    EXPECT_NE(log.find("product_id not found [gold]"), std::string::npos);
    EXPECT_NE(log.find("product_id not found [silver]"), std::string::npos);

    // Restore disables its elements and asks the store again.
    vm->action(5);
    EXPECT_FALSE(form->is_enabled(5));
    EXPECT_FALSE(form->is_enabled(6));
    EXPECT_EQ(view->calls.back(), "subscription_restore ann@example.com");
    vm->action(7);
    EXPECT_EQ(view->calls.back(), "subscription_manage");
    // Purchase ids are 4000 plus the product's index: 4000 is gold, 4001 silver, and 4002 lies
    // past the end. Of the two actions only the first reaches the store, hence exactly one more
    // call.
    const size_t before = view->calls.size();
    vm->action(4000);  // no product is shown, but the service listed two
    vm->action(4002);  // beyond the list: only the message line is cleared
    EXPECT_EQ(view->calls.size(), before + 1);
    EXPECT_EQ(view->calls.back(), "subscription_purchase ann@example.com gold");
}

TEST_F(plans_screen, billing_refusals_say_so_without_rendering_and_later_loads_disable_the_form) {
    struct scenario {
        bool signed_in;
        int failure;
        const char* text;
    };
    // The order matters: the sign-in of the second scenario stays in force, so the signed-out one
    // has to run first.
    for (const scenario& s : {scenario{false, 0, "Not connected to Zelvo"},
                              scenario{true, 500, "Failed to fetch billing information from Zelvo"}}) {
        SCOPED_TRACE(s.text);
        if (s.signed_in) {
            ASSERT_TRUE(stack.sign_in());
        }
        if (s.failure) stack.store.failures["billing"] = s.failure;
        // A new view model for each scenario, because one that has already loaded would not ask
        // for the billing record afresh.
        make(std::make_shared<store_proxy>(stack.services.get(), view));
        show();
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(form->message, s.text);
        // The refusal goes straight to the message of the form already shown; the screen does not
        // ask to be rendered anew.
        EXPECT_TRUE(form_view->replaced.empty());
        show();
        // On the second load both scenarios give this text, even where the first load reported the
        // failed fetch.
        EXPECT_EQ(form->message, "Not connected to Zelvo");
        EXPECT_NE(std::find(form->calls.begin(), form->calls.end(), "set_enabled -1 false"), form->calls.end());
    }
}

TEST_F(plans_screen, a_billing_record_without_a_plan_has_no_header) {
    ASSERT_TRUE(stack.sign_in());
    stack.store.accounts[services_stack::user].billing.plan = "";
    stack.store.plans.clear();  // the service has no plans: 404
    stack.store.modes["billing"] = http_reply::held;
    make(std::make_shared<store_proxy>(stack.services.get(), view));
    show();
    // Waits for the plans clause to drop out of the busy text, which leaves only the billing reply
    // outstanding before it is released.
    ASSERT_TRUE(stack.wait_until([&] { return vm->busy_text() == "Busy fetching Zelvo account detail,"; }));
    stack.os->release_all();
    follow();
    // None of the header's ten rows is expected, not even the busy line with id 3, so the list
    // starts at the payment notice.
    auto expected = std::vector<row>{{-1, FieldKind::label, "Unable to purchase subscriptions", 3, 1, 6},
                                     {-1, FieldKind::label, "No Available Plans", 2, 1, 7, 1}};
    for (const auto& r : footer()) expected.push_back(r);
    expect_fields(vm->fields(), expected);
    EXPECT_NE(stack.services->platform().log_text().find("billing plan empty"), std::string::npos);
}

TEST_F(plans_screen, a_purchase_is_verified_with_its_receipt_and_the_billing_record_decides) {
    ASSERT_TRUE(stack.sign_in());
    auto store = std::make_shared<paying_store>();
    // The quotes check that the receipt text reaches the service unchanged, whatever escaping it
    // needs on the way.
    store->receipt = "receipt-\"data\"";
    make(store);
    show();
    follow();
    ASSERT_NE(store->registered, nullptr);
    // Registered once, by whichever of the two replies came first.
    std::sort(store->calls.begin(), store->calls.end());
    EXPECT_EQ(store->calls, (std::vector<std::string>{"fetch_products gold silver", "register_store_vm",
                                                      "subscription_restore ann@example.com"}));

    Product gold{"gold", "Gold", "50 GB", 1.99f, "£1.99"};
    Product silver{"silver", "Silver", "20 GB", 0.99f, "£0.99"};
    // The order given here sets the indexes used from now on: gold is 0 and silver is 1.
    store->registered->on_products({gold, silver});
    store->registered->on_restore_finished();
    follow();
    const std::string log = stack.services->platform().log_text();
    EXPECT_NE(log.find("Products\nid: gold\ntitle: Gold\ndescription: 50 GB\nprice: 1.990000\nformatted price: £1.99\n"),
              std::string::npos)
        << log;

    // Builds the rows of the product at index i. Ids are a base plus the index, so silver has 3001
    // for its error line, 2001 for its progress line, 4001 for buying and 5001 for cancelling.
    auto product = [](int i, const Product& p, const std::string& action, int action_id) {
        std::vector<row> rows = {{3000 + i, FieldKind::label, "", 1, 1, 6},
                                 {2000 + i, FieldKind::label, "", 1, 1, 4},
                                 {-1, FieldKind::label, p.title, 2, 1, 5},
                                 {-1, FieldKind::label, p.description, 0, 1, 7},
                                 {-1, FieldKind::label, p.formatted_price, 2, 1, 7, 1}};
        // A verified product gains a "Verified" line, and its button cancels instead of buying, so
        // the caller passes an id from the 5000 range.
        if (action == "Verified") {
            rows.push_back({-1, FieldKind::label, "Verified", 1, 1, 5});
            rows.push_back({action_id, FieldKind::button, "Cancel " + p.title, 1, 1, 7, 0, -300});
        } else {
            rows.push_back({action_id, FieldKind::button, action + p.title, 1, 1, 7, 0, -300});
        }
        rows.push_back({-1, FieldKind::spacer, "", 2, 3, 7});
        rows.push_back({-1, FieldKind::spacer, "", 2, 3, 7});
        return rows;
    };
    // Joins header, products and footer for an account still on the Free plan. That title is fixed
    // here, which is why the list after the purchase is put together separately.
    auto screen = [&](const std::vector<std::vector<row>>& products) {
        auto rows = header("", "Free");
        rows.push_back({-1, FieldKind::label, "Available Plans", 2, 1, 7, 1});
        rows.push_back({-1, FieldKind::spacer, "", 3, 3, 7});
        rows.push_back({-1, FieldKind::spacer, "", 3, 3, 7});
        for (const auto& p : products) rows.insert(rows.end(), p.begin(), p.end());
        for (const auto& r : footer()) rows.push_back(r);
        return rows;
    };
    expect_fields(vm->fields(), screen({product(0, gold, "Upgrade to ", 4000), product(1, silver, "Upgrade to ", 4001)}));

    vm->action(4001);
    // The progress line changes in the form already shown; no new render is needed for it.
    EXPECT_EQ(form->values[2001], "Contacting Store...");
    EXPECT_EQ(store->calls.back(), "subscription_purchase ann@example.com silver");

    // The store reports the purchase; the account service is asked, and only
    // its billing record makes silver the current plan.
    stack.store.modes["receipt"] = http_reply::held;
    store->registered->on_transaction_states({{"silver", {TransactionState::purchased, ""}}});
    // Both conditions are needed: the service has recorded the receipt and its reply is still
    // held. That catches the screen between the purchase and its verification.
    follow([&] { return stack.store.receipts.size() == 1 && stack.os->pending_count() == 1; });
    EXPECT_EQ(store->calls.back(), "subscription_receipt silver");
    ASSERT_EQ(stack.store.receipts.size(), 1u);
    EXPECT_EQ(stack.store.receipts[0].email, services_stack::user);
    // The service is sent its own name for the plan, "Silver plan", found through the product id,
    // and not the store's title "Silver".
    EXPECT_EQ(stack.store.receipts[0].plan, "Silver plan");
    EXPECT_EQ(stack.store.receipts[0].data, "receipt-\"data\"");
    EXPECT_EQ(form->values[2001], "Updating account at Zelvo...");
    EXPECT_EQ(vm->busy_text(), "Busy verifying plan with Zelvo,");

    // Changed while the receipt's reply is still held, so the record already names silver by the
    // time the screen goes on.
    stack.store.accounts[services_stack::user].billing.product_id = "silver";
    // Stops later receipt requests from being held; the one already waiting still needs
    // release_all().
    stack.store.modes.erase("receipt");
    stack.os->release_all();
    follow();
    // The title now comes from the store's product, "Silver", and not from the service's plan
    // name, "Silver plan".
    auto verified = header("", "Silver");
    verified.push_back({-1, FieldKind::label, "Available Plans", 2, 1, 7, 1});
    verified.push_back({-1, FieldKind::spacer, "", 3, 3, 7});
    verified.push_back({-1, FieldKind::spacer, "", 3, 3, 7});
    // Only silver changes its rows; gold can still be bought and keeps id 4000.
    for (const auto& p : {product(0, gold, "Upgrade to ", 4000), product(1, silver, "Verified", 5001)})
        verified.insert(verified.end(), p.begin(), p.end());
    for (const auto& r : footer()) verified.push_back(r);
    expect_fields(vm->fields(), verified);
    EXPECT_EQ(form->values[2001], "Purchased");
    EXPECT_EQ(stack.store.receipts.size(), 1u);  // verified once
    vm->action(5001);
    EXPECT_EQ(store->calls.back(), "subscription_cancel silver");
}

TEST_F(plans_screen, a_purchase_without_receipt_or_refused_by_the_service_shows_why) {
    ASSERT_TRUE(stack.sign_in());
    auto store = std::make_shared<paying_store>();
    make(store);
    show();
    follow();
    store->registered->on_products({Product{"gold", "Gold", "", 1, "1"}, Product{"silver", "Silver", "", 1, "1"}});
    follow();

    store->registered->on_transaction_states({{"gold", {TransactionState::purchased, ""}}});
    follow();
    EXPECT_EQ(form->values[3000], "No receipt available");
    EXPECT_EQ(form->values[2000], "");
    EXPECT_TRUE(stack.store.receipts.empty());

    store->receipt = "r";
    stack.store.failures["receipt"] = 403;
    // A restored transaction is verified in the same way as a purchased one, so this sends the
    // receipt that is now set.
    store->registered->on_transaction_states({{"gold", {TransactionState::restored, ""}}});
    follow();
    EXPECT_EQ(stack.store.receipts.size(), 1u);
    show();  // the next load shows the failure
    EXPECT_EQ(form->values[3000], "Failed to verify purchase with Zelvo");
    EXPECT_NE(stack.services->platform().log_text().find("authz"), std::string::npos);

    // Two purchases besides the current plan: none is verified.
    store->registered->on_transaction_states(
        {{"gold", {TransactionState::purchased, ""}}, {"silver", {TransactionState::purchased, ""}}});
    follow();
    EXPECT_EQ(form->values[8],
              "You have purchased more than one subscription. You should click the Manage Subscriptions button below "
              "and cancel the unneeded subscriptions");
    EXPECT_EQ(form->values[2000], "Purchased");
    EXPECT_EQ(form->values[2001], "Purchased");
    // Still the one receipt from the refused attempt above; neither of the two purchases added
    // another.
    EXPECT_EQ(stack.store.receipts.size(), 1u);
}

TEST_F(plans_screen, store_answers_after_the_screen_was_let_go_do_nothing) {
    ASSERT_TRUE(stack.sign_in());
    auto store = std::make_shared<paying_store>();
    make(store);
    show();
    follow();
    // Takes over the store's reference, so the test decides when the last owner goes.
    std::shared_ptr<StoreViewmodel> answers = store->registered;
    store->registered.reset();
    form->calls.clear();
    std::weak_ptr<plan_viewmodel> gone = vm;
    // From here answers alone keeps the view model alive, which is what makes the on_products()
    // call below valid.
    vm.reset();
    // The store's own reference was the last one besides this test's.
    answers->on_products({Product{"gold", "Gold", "", 1, "1"}});
    answers.reset();
    // Proves that neither the service callbacks nor the recorded form holds a strong reference
    // that would keep the screen alive.
    EXPECT_TRUE(gone.expired());
    // Work queued by on_products() gets its chance to run before the form is checked for calls.
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->calls.empty());
}

}  // namespace
}  // namespace qv::test
