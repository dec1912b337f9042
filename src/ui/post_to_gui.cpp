/*
 * Moves the closure into a shared lambda_void_result, the form in which gui_thread takes work.
 */
#include "ui/post_to_gui.h"

#include <utility>

namespace qv {

void post_to_gui(const std::shared_ptr<UiCallback>& ui_callback, std::function<void()> fn) {
    ui_callback->gui_thread(std::make_shared<lambda_void_result>(std::move(fn)));
}

}  // namespace qv
