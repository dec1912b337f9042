// The application root: it owns the services (and with them the model and
// the model thread) and chooses the first screen from the remembered
// credentials: the automatic login when an e-mail address and a password
// are both remembered, the sign-in form otherwise.
//
// GUI thread, except the credentials answer, which arrives on the IO thread
// and only logs and posts on. Every answer holds the root weakly: the window
// may be closed, and the root released, before the credentials are read.
#include "ui/root_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/loading/loading_subviewmodel.h"
#include "ui/post_to_gui.h"
#include "ui/signin/signin_viewmodel.h"

namespace qv {

namespace {

class root_viewmodel : public RootViewmodel, public std::enable_shared_from_this<root_viewmodel> {
public:
    root_viewmodel(const std::shared_ptr<Worker>& worker, const std::string& data_dir, int,
                   const std::shared_ptr<OsIo>& os_io, const std::shared_ptr<View>& view, ScreenType screen_type,
                   const std::shared_ptr<UiCallback>& ui_callback, const std::shared_ptr<Diagnostic>& diagnostic)
        : worker_(worker),
          os_io_(os_io),
          view_(view),
          screen_type_(screen_type),
          ui_callback_(ui_callback),
          diagnostic_(diagnostic),
          services_(worker, data_dir, os_io, ui_callback, view->get_setting("logging_enabled") == "true") {}

    // Asks for the remembered credentials; needs the root owned by a shared
    // pointer, so it cannot run in the constructor.
    void read_credentials() {
        std::weak_ptr<root_viewmodel> self = weak_from_this();
        services_.read_credentials([self, os_io = os_io_,
                                    show = gui_callback(ui_callback_, self, &root_viewmodel::show_first_screen)](
                                       std::string email, std::string password) {
            // Only checked here, never locked: the last owner must not end up
            // on the IO thread.
            if (self.expired()) return;
            os_io->log(info, __LINE__, __FILE__, "Remembered user: " + email);
            show(std::move(email), std::move(password));
        });
    }

    void close(std::function<void()> done) override { services_.close(std::move(done)); }

private:
    void show_first_screen(const std::string& email, const std::string& password) {
        if (email.empty() || password.empty()) return show_signin(email);
        auto on_done = while_alive(weak_from_this(),
                                   [email](const std::shared_ptr<root_viewmodel>& me, bool signed_in) {
                                       if (!signed_in) me->show_signin(email);
                                   });
        std::make_shared<loading_subviewmodel>(ui_callback_, screen_type_, &services_, diagnostic_.get(), view_,
                                               email, password, std::move(on_done))
            ->show();
    }

    void show_signin(const std::string& email) {
        std::make_shared<signin_viewmodel>(ui_callback_, screen_type_, &services_, diagnostic_.get(), view_, email)
            ->show();
    }

    std::shared_ptr<Worker> worker_;
    std::shared_ptr<OsIo> os_io_;
    std::shared_ptr<View> view_;
    ScreenType screen_type_;
    std::shared_ptr<UiCallback> ui_callback_;
    std::shared_ptr<Diagnostic> diagnostic_;
    services services_;  // last, so that it ends first
};

}  // namespace

std::shared_ptr<RootViewmodel> RootViewmodel::create(const std::shared_ptr<Worker>& worker,
                                                     const std::string& data_dir, int ignored,
                                                     const std::shared_ptr<OsIo>& os_io,
                                                     const std::shared_ptr<View>& view, ScreenType screen_type,
                                                     const std::shared_ptr<UiCallback>& ui_callback,
                                                     const std::shared_ptr<Diagnostic>& diagnostic) {
    auto root = std::make_shared<root_viewmodel>(worker, data_dir, ignored, os_io, view, screen_type, ui_callback,
                                                 diagnostic);
    root->read_credentials();
    return root;
}

}  // namespace qv
