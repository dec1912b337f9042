// The hand-off from a successful sign-in (the sign-in form or the automatic
// login) to the main screen, shared by both screens:
//   1. load_root_folder makes the root folder's viewmodel and starts its first
//      listing; the screen keeps the viewmodel;
//   2. once that listing has been applied, the screen (if it still exists)
//      calls show_main_screen, which makes the account screens and shows the
//      explorer, and then closes its own form.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class services;
class folder_subviewmodel;

// Makes the viewmodel of folder 0 and starts its listing; `listed` runs on
// the GUI thread after the first listing has been applied, and never when the
// viewmodel was released first.
std::shared_ptr<folder_subviewmodel> load_root_folder(const std::shared_ptr<UiCallback>& ui_callback,
                                                      ScreenType screen_type, services* services,
                                                      Diagnostic* diagnostic, std::function<void()> listed);

// Makes the profile, plans and settings screens and hands them with the
// loaded root folder to View::show_explorer.
void show_main_screen(const std::shared_ptr<UiCallback>& ui_callback, ScreenType screen_type, services* services,
                      Diagnostic* diagnostic, const std::shared_ptr<View>& view,
                      const std::shared_ptr<folder_subviewmodel>& root_folder);

}  // namespace qv
