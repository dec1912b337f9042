// The "Plan" screen: the account's current plan and billing date as the
// account service reports them, the service's plans that the app store
// offers as products with their upgrade and cancel buttons, restore and the
// store's subscription management. A purchase the store reports is sent, with
// its receipt, to the account service, whose billing record alone decides the
// current plan (plan_verification.cpp).
//
// Creation requests nothing; the first on_load asks for the plan list and the
// billing record. The store is reached only through store_interface; on the
// desktop it never answers and cannot take payments, so the screen says that
// payments are not possible and offers no product buttons.
//
// GUI thread, except the StoreViewmodel operations, which may come from any
// thread: they only log, copy and post. Every posted closure holds the
// viewmodel weakly. Made with std::make_shared.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/account_records.h"
#include "net/http_status.h"
#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/store.h"

namespace qv {

class services;

namespace plan_id {
constexpr int busy = 3;
constexpr int restore = 5;
constexpr int hint = 6;  // both hint labels
constexpr int manage = 7;
constexpr int message = 8;
// For the product at index i of the service's product ids.
constexpr int status_base = 2000;
constexpr int error_base = 3000;
constexpr int upgrade_base = 4000;
constexpr int cancel_base = 5000;
}  // namespace plan_id

class plan_viewmodel : public FormViewmodel,
                       public StoreViewmodel,
                       public std::enable_shared_from_this<plan_viewmodel> {
public:
    plan_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                   Diagnostic* diagnostic, const std::shared_ptr<store_interface>& store);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;
    bool reserved_flag_7() override { return true; }

    void on_transaction_states(const transaction_map& transactions) override;
    void on_restore_finished() override;
    void on_restore_fail(const std::string& message) override;
    void on_products(const std::vector<Product>& products) override;

    // "Busy" and what is being waited for; "" when nothing is.
    std::string busy_text() const;

private:
    void refresh_zelvo_account_detail();
    void load_billing();
    void on_plans(const std::vector<account_plan>& plans);
    void on_billing(http_status status, const account_billing& billing);
    void register_with_store();
    void render();
    void add_product(int index, bool can_pay);
    // The plan title of the header: the store's title of the billing's
    // product when the store described it, otherwise the service's name.
    std::string plan_title() const;
    void show_busy_text();

    // Purchase verification.
    void update_transaction_states();
    void verify(const std::string& product_id, const std::string& receipt);
    void on_verified(const std::string& product_id, http_status status);
    void show_transaction_texts();

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    std::shared_ptr<store_interface> store_;
    std::shared_ptr<GenericForm> generic_form_;
    std::shared_ptr<FormView> form_view_;
    std::vector<Field> fields_;
    account_billing billing_;
    std::vector<std::string> product_ids_;  // index i is that of the element ids 2000+i to 5000+i
    bool first_load_ = true;
    bool fetching_billing_ = false;
    bool fetching_plans_ = false;
    bool verifying_plan_ = false;
    bool store_busy_ = false;  // a restore or a store answer is awaited
    bool store_registered_ = false;
    bool restore_answered_ = false;
    std::unique_ptr<bool> connected_;  // empty until the first billing reply
    transaction_map transaction_result_;
    std::unordered_map<std::string, Product> product_map_;
    std::unordered_map<std::string, account_plan> plans_;
};

// The names the log gives the transaction states; "UNKNOWN" for any other.
const char* transaction_state_name(TransactionState state);

}  // namespace qv
