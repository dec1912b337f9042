// The one way back to the GUI thread for the viewmodels: results of services
// arrive on the model or IO thread and are posted on as closures.
#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/results.h"
#include "ui/while_alive.h"

namespace qv {

// Runs fn once, later, on the GUI thread.
void post_to_gui(const std::shared_ptr<UiCallback>& ui_callback, std::function<void()> fn);

// The callback to hand a services call, in the manner of Qt's
// connect(sender, signal, context, functor): called on any thread, it posts
// its arguments to the GUI thread and there runs step(screen, arguments...)
// only while the screen still lives; a result that arrives after its screen is
// gone does nothing. step is as for while_alive; the arguments are copied
// into the post and moved into step. The callback holds the screen weakly, so
// a request in flight never keeps its screen alive.
template <typename Screen, typename Step>
auto gui_callback(std::shared_ptr<UiCallback> ui_callback, std::weak_ptr<Screen> screen, Step step) {
    return [ui_callback = std::move(ui_callback), guarded = while_alive(std::move(screen), std::move(step))](
               auto... args) {
        post_to_gui(ui_callback, [guarded, args = std::make_tuple(std::move(args)...)]() mutable {
            std::apply([&](auto&... values) { guarded(std::move(values)...); }, args);
        });
    };
}

// Runs step(screen) later on the GUI thread, only while the screen still lives.
template <typename Screen, typename Step>
void post_while_alive(const std::shared_ptr<UiCallback>& ui_callback, std::weak_ptr<Screen> screen, Step step) {
    gui_callback(ui_callback, std::move(screen), std::move(step))();
}

}  // namespace qv
