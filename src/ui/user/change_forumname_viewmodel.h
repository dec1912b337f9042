// The "Forum Name" form: shows the user's forum name from the account profile
// and sends a new one; after a change it reads the profile again, so the name
// shown is the one the service holds. It never closes by itself.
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

namespace forumname_id {
constexpr int name_input = 1;
constexpr int change = 2;
constexpr int cancel = 3;
constexpr int change_progress = 4;
constexpr int current_name = 5;
constexpr int read_progress = 6;
}  // namespace forumname_id

class change_forumname_viewmodel : public FormViewmodel,
                                   public std::enable_shared_from_this<change_forumname_viewmodel> {
public:
    change_forumname_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type,
                               services* services);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

    // Reads the profile and shows its forum name.
    void refresh_forum_name();

private:
    void change();
    void on_profile(http_status status, const account_user_profile& profile);
    void on_changed(http_status status);

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    std::shared_ptr<GenericForm> generic_form_;
};

}  // namespace qv
