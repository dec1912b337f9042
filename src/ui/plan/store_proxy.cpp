/*
 * Logs each store operation and then hands it to the View, in that order because handing over
 * moves the arguments away; can_make_payments alone asks first, since the answer is what it logs.
 * The proxy keeps nothing between calls. Both pointers must be non-null, and the services, held by
 * a plain pointer, must outlive it.
 */
#include "ui/plan/store_proxy.h"

#include <utility>

#include "model/services.h"

namespace qv {

store_proxy::store_proxy(services* services, const std::shared_ptr<View>& view) : services_(services), view_(view) {}

// The line number comes from the caller, since __LINE__ written here would give every entry this
// helper's line.
void store_proxy::log_lines(int line, std::vector<std::string> lines) {
    services_->platform().log_lines(info, line, __FILE__, lines);
}

void store_proxy::register_store_vm(std::shared_ptr<StoreViewmodel> store_vm) {
    services_->platform().log(info, __LINE__, __FILE__, "register_store_vm");
    view_->register_store_vm(std::move(store_vm));
}

bool store_proxy::can_make_payments() {
    const bool can = view_->can_make_payments();
    services_->platform().log(info, __LINE__, __FILE__, can ? "authorized for payments" : "not authorized for payments");
    return can;
}

void store_proxy::fetch_products(std::vector<std::string> product_ids) {
    std::vector<std::string> lines{"fetch_products"};
    // Copied, not moved, as the View still needs the ids: for a and b the log gets three lines,
    // fetch_products, a and b.
    lines.insert(lines.end(), product_ids.begin(), product_ids.end());
    log_lines(__LINE__, std::move(lines));
    view_->fetch_products(std::move(product_ids));
}

void store_proxy::subscription_purchase(std::string email, std::string product_id) {
    log_lines(__LINE__, {"subscription_purchase", email, product_id});
    view_->subscription_purchase(std::move(email), std::move(product_id));
}

void store_proxy::subscription_restore(std::string email) {
    log_lines(__LINE__, {"subscription_restore", email});
    view_->subscription_restore(std::move(email));
}

void store_proxy::subscription_cancel(std::string product_id) {
    log_lines(__LINE__, {"subscription_cancel", product_id});
    view_->subscription_cancel(std::move(product_id));
}

std::string store_proxy::subscription_receipt(std::string product_id) {
    log_lines(__LINE__, {"subscription_receipt", product_id});
    return view_->subscription_receipt(std::move(product_id));
}

void store_proxy::subscription_manage() {
    services_->platform().log(info, __LINE__, __FILE__, "subscription_manage");
    view_->subscription_manage();
}

}  // namespace qv
