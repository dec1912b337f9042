// The store the plans screen talks to: every call is written to the platform
// log (while logging is on) and forwarded unchanged to the View's store
// operations. On the desktop those do nothing, can_make_payments answers
// false and no store answer ever arrives.
//
// GUI thread, like every store_interface call. Made with std::make_shared by
// the hand-off after sign-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/store.h"
#include "ui/view.h"

namespace qv {

class services;

class store_proxy : public store_interface {
public:
    store_proxy(services* services, const std::shared_ptr<View>& view);

    void register_store_vm(std::shared_ptr<StoreViewmodel> store_vm) override;
    bool can_make_payments() override;
    void fetch_products(std::vector<std::string> product_ids) override;
    void subscription_purchase(std::string email, std::string product_id) override;
    void subscription_restore(std::string email) override;
    void subscription_cancel(std::string product_id) override;
    // The receipt itself is not logged.
    std::string subscription_receipt(std::string product_id) override;
    void subscription_manage() override;

private:
    void log_lines(int line, std::vector<std::string> lines);

    services* services_;  // reached only for its platform log
    std::shared_ptr<View> view_;
};

}  // namespace qv
