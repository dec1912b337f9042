// The guard of a callback that outlives the screen it was made for: a
// pending answer, a timer or a signal must not keep a screen alive, and must
// do nothing once the screen is gone.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace qv {

// The callback runs step(screen, arguments...) where it is called, only while
// the screen still lives, and does nothing once it is gone; it changes no
// thread (gui_callback in ui/post_to_gui.h posts first). step is a member
// function of Screen or a callable taking the screen's shared_ptr first. The
// screen is held weakly and, while step runs, strongly, so step may close it.
template <typename Screen, typename Step>
auto while_alive(std::weak_ptr<Screen> screen, Step step) {
    return [screen = std::move(screen), step = std::move(step)](auto&&... args) mutable {
        std::shared_ptr<Screen> me = screen.lock();
        if (!me) return;
        std::invoke(step, me, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace qv
