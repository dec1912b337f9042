// The "My Profile" screen: the signed-in user's profile as the account
// service holds it, the ways to the edit-profile, change-password and
// change-forum-name forms, and sign-out back to the sign-in form.
//
// One is made per sign-in and kept by the explorer, which renders it in a
// dialog at each opening; every on_load, the dialog-closed notice of a
// sub-form included, reads the profile again. GUI thread; the answers come
// back through post_to_gui to a weakly held viewmodel. Made with
// std::make_shared.
#pragma once

#include <memory>
#include <vector>

#include "net/account_records.h"
#include "net/http_status.h"
#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;

namespace user_id {
constexpr int sign_out = 1;
constexpr int send_invite = 2;
constexpr int name = 3;
constexpr int email = 4;
constexpr int address = 5;
constexpr int phone = 6;
constexpr int company = 7;
constexpr int forum_name = 8;
constexpr int registered = 9;
constexpr int edit_profile = 10;
constexpr int change_password = 11;
constexpr int change_forum_name = 12;
}  // namespace user_id

class user_viewmodel : public FormViewmodel, public std::enable_shared_from_this<user_viewmodel> {
public:
    user_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                   Diagnostic* diagnostic, const std::shared_ptr<View>& view);

    void action(int id) override;
    std::vector<Field> fields() override;
    // Also acts on the dialog-closed notice (two empty handles): it reads the
    // profile again into the form it holds.
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;
    bool reserved_flag_7() override { return true; }

private:
    void on_profile(http_status status, const account_user_profile& profile);
    void sign_out();
    void on_signed_out();

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;  // only handed on to the sign-in form at sign-out
    std::shared_ptr<View> view_;
    std::shared_ptr<GenericForm> generic_form_;
    std::shared_ptr<FormView> form_view_;
    account_user_profile profile_;  // the last profile read successfully
    bool profile_read_ = false;     // ... and whether there was one
};

}  // namespace qv
