// The Settings screen: cancels every running transfer and delete, switches
// logging on and off (the switch is the platform log's own; the choice is
// kept as the setting "logging_enabled" for the next start), and opens the
// log viewer and the about screen.
//
// GUI thread; the cancel count comes back through post_to_gui to a weakly
// held viewmodel. Made with std::make_shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;

namespace settings_id {
constexpr int about = 1;
constexpr int cancel_all = 2;
constexpr int logging = 4;
constexpr int view_log = 5;
}  // namespace settings_id

// What "Cancel All" reports for the number of operations it cancelled.
std::string cancelled_tasks_text(unsigned long count);

class settings_viewmodel : public FormViewmodel, public std::enable_shared_from_this<settings_viewmodel> {
public:
    settings_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                       Diagnostic* diagnostic, const std::shared_ptr<View>& view);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;
    bool reserved_flag_7() override { return true; }

private:
    void cancel_all();
    void switch_logging();

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    std::shared_ptr<View> view_;
    std::shared_ptr<GenericForm> generic_form_;
    std::shared_ptr<FormView> form_view_;
};

}  // namespace qv
