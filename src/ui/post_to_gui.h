// The one way back to the GUI thread for the viewmodels: results of services
// arrive on the model or IO thread and are posted on as closures.
#pragma once

#include <functional>
#include <memory>

#include "platform/results.h"

namespace qv {

// Runs fn once, later, on the GUI thread.
void post_to_gui(const std::shared_ptr<UiCallback>& ui_callback, std::function<void()> fn);

}  // namespace qv
