// The "Edit Profile" form: the name, postal address, phone and company of the
// account, saved with one account-service call.
//
// It opens with the profile screen's copy, reads the profile again while its
// elements are disabled, and offers "Save" only once some read of the profile
// has succeeded (the profile screen's or its own): a save overwrites all four
// values, so one made from a form that never held the profile would blank the
// user's data.
//
// GUI thread; answers come back through post_to_gui to a weakly held
// viewmodel. Made with std::make_shared by the profile screen.
#pragma once

#include <memory>
#include <vector>

#include "net/account_records.h"
#include "net/http_status.h"
#include "platform/results.h"
#include "ui/form.h"

namespace qv {

class services;

namespace edit_profile_id {
constexpr int name = 1;
constexpr int address = 3;
constexpr int phone = 4;
constexpr int company = 5;
constexpr int save = 7;
constexpr int cancel = 8;
constexpr int status = 9;
}  // namespace edit_profile_id

class edit_profile_viewmodel : public FormViewmodel, public std::enable_shared_from_this<edit_profile_viewmodel> {
public:
    // `profile_read`: `profile` is a profile the service gave, not an empty
    // record standing in for one.
    edit_profile_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                           const account_user_profile& profile, bool profile_read);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

private:
    void fill_inputs();
    void save();
    void on_profile(http_status status, const account_user_profile& profile);
    void on_saved(http_status status);
    // Every element, "Save" only when a profile is known.
    void enable();

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    account_user_profile profile_;
    bool profile_read_;
    std::shared_ptr<GenericForm> generic_form_;
};

}  // namespace qv
