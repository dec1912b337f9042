// The plans screen's purchase verification: the store's transactions are
// taken over as they come; a purchase besides the account's current plan is
// sent with its receipt to the account service, and only the billing record
// read afterwards decides what the screen counts as the current plan.
#include <chrono>
#include <utility>

#include "model/services.h"
#include "platform/log_time.h"
#include "ui/plan/plan_viewmodel.h"
#include "ui/post_to_gui.h"

namespace qv {

namespace {

// A restored purchase counts exactly like a new one, both for verification and for the status
// text.
bool is_bought(TransactionState state) {
    return state == TransactionState::purchased || state == TransactionState::restored;
}

// The status line of a product for its transaction state; null: unchanged.
const char* status_text(TransactionState state) {
    switch (state) {
        case TransactionState::busy: return "Purchasing...";
        case TransactionState::purchased:
        case TransactionState::restored: return "Purchased";
        case TransactionState::verify_zelvo: return "Updating account at Zelvo...";
        // An error also ends here; show_transaction_texts handles that state before it asks for a
        // text.
        default: return nullptr;
    }
}

}  // namespace

const char* transaction_state_name(TransactionState state) {
    switch (state) {
        case TransactionState::error: return "error";
        case TransactionState::busy: return "busy";
        case TransactionState::purchased: return "purchased";
        case TransactionState::restored: return "restored";
        case TransactionState::verify_zelvo: return "verify_zelvo";
    }
    return "UNKNOWN";
}

// Logs the report on the calling thread and changes members only in the posted part. The map is
// captured by value because the caller's reference need not outlive this call.
void plan_viewmodel::on_transaction_states(const transaction_map& transactions) {
    std::string dump = utc_timestamp(std::chrono::system_clock::now()) + "\nTransactions\n";
    for (const auto& [id, detail] : transactions) {
        dump += id + " " + transaction_state_name(detail.state);
        if (!detail.message.empty()) dump += " " + detail.message;
        dump += "\n";
    }
    services_->platform().append_log(dump + "\n");
    post_while_alive(ui_callback_, weak_from_this(), [transactions](const std::shared_ptr<plan_viewmodel>& me) {
        // The store's report replaces every state, the program's own
        // verification states included.
        me->transaction_result_ = transactions;
        me->store_busy_ = false;
        // Rendering replaces the form, and the on_load that follows calls
        // update_transaction_states, which is where a new purchase in this report is noticed.
        me->render();
    });
}

// Looks for a purchase that still needs verifying, otherwise just shows the texts. Nothing happens
// until the store has described at least one product and a form is rendered.
void plan_viewmodel::update_transaction_states() {
    if (product_map_.empty() || !generic_form_) return;
    // One verification runs at a time; while it does, only the texts are refreshed.
    if (!verifying_plan_) {
        std::vector<std::string> bought;
        for (const std::string& id : product_ids_) {
            auto transaction = transaction_result_.find(id);
            // The current plan needs no verification. With products a, b and c, current plan a,
            // and a and b purchased, bought holds only b and its receipt is sent. If c is
            // purchased too, bought holds two and only the message appears.
            if (id != billing_.product_id && transaction != transaction_result_.end() &&
                is_bought(transaction->second.state))
                bought.push_back(id);
        }
        if (bought.size() >= 2) {
            generic_form_->set_value(plan_id::message,
                                     "You have purchased more than one subscription. You should click the Manage "
                                     "Subscriptions button below and cancel the unneeded subscriptions");
        } else if (bought.size() == 1) {
            // The receipt and the plan's name are all the service needs, so
            // a purchase of a product the store never described is verified
            // all the same.
            const std::string receipt = store_->subscription_receipt(bought[0]);
            // No texts are written here, since verify renders the form again.
            if (!receipt.empty()) return verify(bought[0], receipt);
            // The error state takes the product out of is_bought, so later passes do not ask for
            // its receipt again until a store report replaces the state.
            transaction_result_[bought[0]] = {TransactionState::error, "No receipt available"};
        }
    }
    show_transaction_texts();
}

// The flag and the state are both set before render, because the on_load that follows runs
// update_transaction_states again and would otherwise send the same receipt twice.
void plan_viewmodel::verify(const std::string& product_id, const std::string& receipt) {
    verifying_plan_ = true;
    transaction_result_[product_id].state = TransactionState::verify_zelvo;
    services_->zelvo_validate_receipt(
        plans_[product_id].name, receipt,
        gui_callback(ui_callback_, weak_from_this(),
                     [product_id](const std::shared_ptr<plan_viewmodel>& me, http_status status) {
                         me->on_verified(product_id, status);
                     }));
    render();
}

void plan_viewmodel::on_verified(const std::string& product_id, http_status status) {
    verifying_plan_ = false;
    // A store report may have replaced the map while the service was working. If the product is no
    // longer in it, no entry is added.
    auto transaction = transaction_result_.find(product_id);
    if (transaction != transaction_result_.end()) {
        if (status == http_status::ok) {
            transaction->second.state = TransactionState::purchased;
            // Acceptance does not touch billing_ itself; the record is read again, and on_billing
            // renders the result.
            load_billing();
        } else {
            services_->platform().log(info, __LINE__, __FILE__, http_status_text(status));
            transaction->second = {TransactionState::error, "Failed to verify purchase with Zelvo"};
        }
    }
    show_busy_text();
}

// Needs a rendered form; update_transaction_states checks that before calling. Position i in
// product_ids_ gives the element ids, matching those add_product assigned.
void plan_viewmodel::show_transaction_texts() {
    generic_form_->set_enabled(plan_id::restore, true);
    generic_form_->set_enabled(plan_id::hint, true);
    for (size_t i = 0; i < product_ids_.size(); ++i) {
        auto transaction = transaction_result_.find(product_ids_[i]);
        if (transaction == transaction_result_.end()) continue;
        const int status_id = plan_id::status_base + static_cast<int>(i);
        const int error_id = plan_id::error_base + static_cast<int>(i);
        const TransactionDetail& detail = transaction->second;
        // A product shows either its error or its status, so setting one clears the other.
        if (detail.state == TransactionState::error) {
            generic_form_->set_value(status_id, "");
            generic_form_->set_value(error_id, detail.message);
            continue;
        }
        generic_form_->set_value(error_id, "");
        // A state without a text leaves the status line as it was.
        if (const char* text = status_text(detail.state)) generic_form_->set_value(status_id, text);
    }
}

}  // namespace qv
