// The log viewer: shows the platform's in-memory log as it was when the
// screen was opened, and copies the log as it is at the click to the
// clipboard. GUI thread; made with std::make_shared by the Settings screen.
#pragma once

#include <memory>
#include <vector>

#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;

namespace viewlog_id {
constexpr int copy = 1;
constexpr int log = 2;
}  // namespace viewlog_id

class viewlog_viewmodel : public FormViewmodel, public std::enable_shared_from_this<viewlog_viewmodel> {
public:
    viewlog_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                      const std::shared_ptr<View>& view);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

private:
    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    std::shared_ptr<View> view_;
    std::shared_ptr<GenericForm> generic_form_;
};

}  // namespace qv
