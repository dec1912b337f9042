#include "ui/signin/main_screen_handoff.h"

#include <utility>

#include "ui/cache/folder_subviewmodel.h"

namespace qv {

std::shared_ptr<folder_subviewmodel> load_root_folder(const std::shared_ptr<UiCallback>& ui_callback,
                                                      ScreenType screen_type, services* services,
                                                      Diagnostic* diagnostic, std::function<void()> listed) {
    auto root_folder = std::make_shared<folder_subviewmodel>(ui_callback, screen_type, services, diagnostic, 0);
    root_folder->load_folder(std::move(listed));
    return root_folder;
}

void show_main_screen(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                      Diagnostic* diagnostic, const std::shared_ptr<View>& view,
                      const std::shared_ptr<folder_subviewmodel>& root_folder) {
    // The account screens of the signed-in user. They are made here, and only
    // here, for both the sign-in form and the automatic login:
    //   profile:  user_viewmodel(ui_callback, screen_type, services, diagnostic, view)
    //   store:    store_proxy(services, view), kept only by the plans screen
    //   plans:    plan_viewmodel(ui_callback, screen_type, services, diagnostic, store)
    //   settings: settings_viewmodel(ui_callback, screen_type, services, diagnostic, view)
    // Until those screens exist the explorer is given none.
    std::shared_ptr<FormViewmodel> profile;
    std::shared_ptr<FormViewmodel> plans;
    std::shared_ptr<FormViewmodel> settings;
    (void)ui_callback;
    (void)screen_type;
    (void)services;
    (void)diagnostic;

    view->show_explorer(root_folder, root_folder, std::move(profile), std::move(plans), std::move(settings));
}

}  // namespace qv
