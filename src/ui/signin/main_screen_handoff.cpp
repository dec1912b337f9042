/*
 * Takes a signed-in user to the explorer in two steps that the calling screen connects: the first
 * starts listing the root folder, the second builds the account screens around the same services
 * and view. Nothing is kept here between the steps, so the caller holds the folder and passes it
 * back.
 */
#include "ui/signin/main_screen_handoff.h"

#include <utility>

#include "ui/cache/folder_subviewmodel.h"
#include "ui/plan/plan_viewmodel.h"
#include "ui/plan/store_proxy.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/user/user_viewmodel.h"

namespace qv {

std::shared_ptr<folder_subviewmodel> load_root_folder(const std::shared_ptr<UiCallback>& ui_callback,
                                                      ScreenType screen_type, services* services,
                                                      Diagnostic* diagnostic, std::function<void()> listed) {
    auto root_folder = std::make_shared<folder_subviewmodel>(ui_callback, screen_type, services, diagnostic, 0);
    root_folder->load_folder(std::move(listed));
    // No other reference is kept here, so the caller has to store this one for the listing to
    // finish.
    return root_folder;
}

void show_main_screen(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                      Diagnostic* diagnostic, const std::shared_ptr<View>& view,
                      const std::shared_ptr<folder_subviewmodel>& root_folder) {
    // The account screens of the signed-in user, made here for both the
    // sign-in form and the automatic login. Only the plans screen keeps the
    // store.
    auto profile = std::make_shared<user_viewmodel>(ui_callback, screen_type, services, diagnostic, view);
    auto store = std::make_shared<store_proxy>(services, view);
    auto plans = std::make_shared<plan_viewmodel>(ui_callback, screen_type, services, diagnostic, std::move(store));
    auto settings = std::make_shared<settings_viewmodel>(ui_callback, screen_type, services, diagnostic, view);

    // The first two arguments share one folder viewmodel; the three new screens are moved, which
    // leaves their ownership with the view's call.
    view->show_explorer(root_folder, root_folder, std::move(profile), std::move(plans), std::move(settings));
}

}  // namespace qv
