// The in-app store as the plans screen sees it: the operations it calls
// (store_interface), the answers it receives (StoreViewmodel) and the records
// that cross between them. The desktop has no store: its View operations do
// nothing, so no answer ever arrives there.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

struct Product {
    std::string id;  // the store's product id, a plan's product_id
    std::string title;
    std::string description;
    float price = 0;  // only written to the log
    std::string formatted_price;
};

enum class TransactionState : int {
    error = 0,
    busy = 1,
    purchased = 2,
    restored = 3,
    verify_zelvo = 4,  // the receipt is with the account service
};

struct TransactionDetail {
    TransactionState state = TransactionState::error;
    std::string message;  // why, when state is error
};

// Every current transaction, by store product id.
using transaction_map = std::unordered_map<std::string, TransactionDetail>;

// The store's answers; may arrive on any thread.
class StoreViewmodel {
public:
    virtual ~StoreViewmodel() = default;
    virtual void on_transaction_states(const transaction_map& transactions) = 0;
    virtual void on_products(const std::vector<Product>& products) = 0;
    virtual void on_restore_fail(const std::string& message) = 0;
    virtual void on_restore_finished() = 0;
};

// The store's operations; called on the GUI thread.
class store_interface {
public:
    virtual ~store_interface() = default;
    virtual void register_store_vm(std::shared_ptr<StoreViewmodel> store_vm) = 0;
    virtual bool can_make_payments() = 0;
    virtual void fetch_products(std::vector<std::string> product_ids) = 0;
    virtual void subscription_purchase(std::string email, std::string product_id) = 0;
    virtual void subscription_restore(std::string email) = 0;
    virtual void subscription_cancel(std::string product_id) = 0;
    virtual std::string subscription_receipt(std::string product_id) = 0;
    virtual void subscription_manage() = 0;
};

}  // namespace qv
