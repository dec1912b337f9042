// The "Change Password" form: the current password and the new one twice,
// checked against each other and against the current one before the account
// service is asked; it closes when the change succeeded. The passwords are
// held only while they are read and handed to the services, and are never
// logged or shown.
//
// GUI thread; the answer comes back through post_to_gui to a weakly held
// viewmodel. Made with std::make_shared by the profile screen.
#pragma once

#include <memory>
#include <vector>

#include "net/http_status.h"
#include "platform/results.h"
#include "ui/form.h"

namespace qv {

class services;

namespace change_password_id {
constexpr int current = 1;
constexpr int fresh = 2;
constexpr int confirmation = 3;
constexpr int change = 4;
constexpr int cancel = 5;
constexpr int status = 6;
}  // namespace change_password_id

class change_password_viewmodel : public FormViewmodel,
                                  public std::enable_shared_from_this<change_password_viewmodel> {
public:
    change_password_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                              services* services);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

private:
    void change();
    void on_changed(http_status status);

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    std::shared_ptr<GenericForm> generic_form_;
    bool edited_ = false;  // an input has reported a change
};

}  // namespace qv
