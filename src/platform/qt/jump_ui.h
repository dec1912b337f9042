// The desktop UiCallback: runs a result once on the GUI thread, on a later turn
// of the event loop than the call, also when called on the GUI thread.
//
// gui_thread() may be called from any thread (including threads Qt did not
// start), never waits and takes no lock of its own. Posts made by one thread
// run in the order made. The posted call holds its own reference to the
// result, which is released after it ran (or, unrun, when the application
// object goes).
#pragma once

#include <functional>
#include <memory>

#include "platform/results.h"

namespace qv {

class jump_ui : public UiCallback {
public:
    void gui_thread(const std::shared_ptr<VoidResult>& result) override;
};

// Runs fn later on the GUI thread, the thread of the application object.
void post_to_gui_thread(std::function<void()> fn);

}  // namespace qv
