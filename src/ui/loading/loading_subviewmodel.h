// The automatic-login screen, shown at start-up when an e-mail address and a
// password are remembered. Once rendered it signs in with them; on success it
// tells the root (on_done(true)) and hands over to the main screen once the
// root folder's first listing has been applied; on failure it explains and
// offers "Login Again", which closes it and tells the root (on_done(false)),
// which then shows the sign-in form. It never retries by itself.
//
// GUI thread throughout; answers come back through post_to_gui to a weakly
// held screen, so an answer after the screen was let go does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;
class folder_subviewmodel;

// Element ids of the automatic-login screen.
namespace loading_id {
constexpr int email = 1;
constexpr int failure = 3;
constexpr int button = 4;
constexpr int heading = 5;
}  // namespace loading_id

extern const char automatic_login_failed_text[];

class loading_subviewmodel : public FormViewmodel, public std::enable_shared_from_this<loading_subviewmodel> {
public:
    // on_done must not be empty.
    loading_subviewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                         Diagnostic* diagnostic, const std::shared_ptr<View>& view, std::string email,
                         std::string password, std::function<void(bool)> on_done);

    // Shows this screen full-window through View::replace_form; the object
    // must be owned by a shared pointer (std::bad_weak_ptr otherwise).
    void show();

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;
    bool reserved_flag_6() override { return true; }

private:
    void on_login(const std::string& error);

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    std::shared_ptr<View> view_;
    std::string email_;
    std::string password_;  // only passed to the login
    std::function<void(bool)> on_done_;
    std::shared_ptr<GenericForm> generic_form_;
    std::shared_ptr<folder_subviewmodel> folder_viewmodel_;  // the root folder, once the login succeeded
};

}  // namespace qv
