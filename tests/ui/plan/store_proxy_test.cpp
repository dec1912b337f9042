// The store proxy: every call logged (only while logging is on) and
// forwarded unchanged to the view, whose desktop store cannot take payments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/plan/store_proxy.h"

namespace qv::test {
namespace {

// Runs the store's operations in a fixed order through the proxy and compares what reached the
// view, and what was logged, with that order. Both tests share this function and the forwarded
// list, so forwarding is held to the same result with logging on and off. The two must be kept in
// step: a call added here needs its entry at the same place in the list.
void call_every_operation(store_proxy& store, std::string* receipt, bool* can_pay) {
    store.register_store_vm(nullptr);
    *can_pay = store.can_make_payments();
    store.fetch_products({"gold", "silver"});
    store.fetch_products({});
    store.subscription_purchase("ann@example.com", "gold");
    store.subscription_restore("ann@example.com");
    store.subscription_cancel("gold");
    *receipt = store.subscription_receipt("gold");
    store.subscription_manage();
}

const std::vector<std::string> forwarded = {
    "register_store_vm", "can_make_payments", "fetch_products gold,silver", "fetch_products ",
    "subscription_purchase ann@example.com gold", "subscription_restore ann@example.com", "subscription_cancel gold",
    "subscription_receipt gold", "subscription_manage"};

TEST(store_proxy_test, logs_and_forwards_every_call_to_the_desktop_view) {
    services_stack stack(true);
    auto view = std::make_shared<recording_view>();
    store_proxy store(stack.services.get(), view);
    // Both results start out different from the expected answers, so a value that was not written
    // back fails the checks.
    std::string receipt = "?";
    bool can_pay = true;
    call_every_operation(store, &receipt, &can_pay);
    EXPECT_EQ(view->calls, forwarded);
    EXPECT_FALSE(can_pay);
    EXPECT_EQ(receipt, "");

    const std::string log = stack.services->platform().log_text();
    // In call order, one entry per call; can_make_payments is looked for by the refusal it logs.
    const char* entries[] = {"register_store_vm",
                             "not authorized for payments",
                             "fetch_products\ngold\nsilver\n",
                             "fetch_products\n\n",  // an empty list: the one line, then the entry's end
                             "subscription_purchase\nann@example.com\ngold\n",
                             "subscription_restore\nann@example.com\n",
                             "subscription_cancel\ngold\n",
                             "subscription_receipt\ngold\n",
                             "subscription_manage"};
    size_t at = 0;
    for (const char* entry : entries) {
        const size_t found = log.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry << " in\n" << log;
        // Each search starts just past the previous match, so the entries must appear in this
        // order and one match cannot serve twice.
        at = found + 1;
    }
}

TEST(store_proxy_test, with_logging_off_it_still_forwards_and_logs_nothing) {
    services_stack stack(false);
    auto view = std::make_shared<recording_view>();
    store_proxy store(stack.services.get(), view);
    std::string receipt;
    bool can_pay = true;
    call_every_operation(store, &receipt, &can_pay);
    EXPECT_EQ(view->calls, forwarded);
    // The whole log must be empty, so an entry from any of the forwarded calls would fail this.
    EXPECT_EQ(stack.services->platform().log_text(), "");
}

}  // namespace
}  // namespace qv::test
