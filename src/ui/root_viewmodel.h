// The application root, made once by the entry point and kept for the life
// of the process. It owns the services facade (and so the model thread).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/os_io.h"
#include "platform/results.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv {

class RootViewmodel {
public:
    virtual ~RootViewmodel() = default;
    // Reads the logging setting through `view`, starts the services with the
    // model thread and shows the automatic-login screen or the sign-in form.
    // The integer is ignored.
    static std::shared_ptr<RootViewmodel> create(const std::shared_ptr<Worker>& worker, const std::string& data_dir,
                                                 int, const std::shared_ptr<OsIo>& os_io,
                                                 const std::shared_ptr<View>& view, ScreenType screen_type,
                                                 const std::shared_ptr<UiCallback>& ui_callback,
                                                 const std::shared_ptr<Diagnostic>& diagnostic);
    // The program closes: the services write the tree's last change
    // (services::close); done on the model thread once it has landed.
    virtual void close(std::function<void()> done) = 0;
};

}  // namespace qv
