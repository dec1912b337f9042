// The about screen: a line about the service, the program's version and
// "Cancel". GUI thread; made with std::make_shared by the Settings screen.
#pragma once

#include <memory>
#include <vector>

#include "platform/results.h"
#include "ui/form.h"

namespace qv {

class services;

extern const char program_version[];  // "0.9.14"

class about_viewmodel : public FormViewmodel, public std::enable_shared_from_this<about_viewmodel> {
public:
    static constexpr int cancel_id = 1;

    about_viewmodel(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services);

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

private:
    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    std::shared_ptr<GenericForm> generic_form_;
};

}  // namespace qv
