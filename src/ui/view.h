// The main window as the viewmodels see it. Implemented by the desktop's view
// shell; every operation runs on the GUI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/store.h"

namespace qv {

class FolderViewmodel;

class View {
public:
    virtual ~View() = default;
    // Replaces everything shown with the file screen of the root folder
    // (folder_form and folder are the same viewmodel through its two faces)
    // and its profile, plans and settings screens.
    virtual void show_explorer(std::shared_ptr<FormViewmodel> folder_form, std::shared_ptr<FolderViewmodel> folder,
                               std::shared_ptr<FormViewmodel> profile, std::shared_ptr<FormViewmodel> plan,
                               std::shared_ptr<FormViewmodel> settings) = 0;
    virtual void show_signup(std::shared_ptr<FormViewmodel> form) = 0;
    virtual void reserved_4() {}
    virtual void send_invite() = 0;
    // Shows a full-window form above the current screen.
    virtual void push_form(std::shared_ptr<FormViewmodel> form) = 0;
    // Takes the top screen away and shows a full-window form in its place.
    virtual void replace_form(std::shared_ptr<FormViewmodel> form) = 0;
    virtual void copy_to_clipboard(std::string text) = 0;
    virtual void open_url(std::string url) = 0;

    // The platform store, reached only through store_proxy.
    virtual void register_store_vm(std::shared_ptr<StoreViewmodel> store_vm) = 0;
    virtual bool can_make_payments() = 0;
    virtual void fetch_products(std::vector<std::string> product_ids) = 0;
    virtual void subscription_purchase(std::string email, std::string product_id) = 0;
    virtual void subscription_restore(std::string email) = 0;
    virtual void subscription_cancel(std::string product_id) = 0;
    virtual std::string subscription_receipt(std::string product_id) = 0;
    virtual void subscription_manage() = 0;

    // The file screen is about to give way to the sign-in form.
    virtual void leave_explorer() = 0;
    // The persistent user settings; "" for a key never set.
    virtual void set_setting(std::string key, std::string value) = 0;
    virtual std::string get_setting(std::string key) = 0;
};

}  // namespace qv
