#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "platform/qt/views/file_explorer.h"

class QApplication;

namespace qv {

class MainWindow;
class RootViewmodel;
class View;
class qt_os_io;

// What a running program is made of, for the test build's driver.
struct running_application {
    QApplication* app = nullptr;
    MainWindow* window = nullptr;
    QString data_dir;
    std::shared_ptr<qt_os_io> os_io;
    std::shared_ptr<View> view;
    std::shared_ptr<RootViewmodel> root;
};

// Exit code of a start on a data folder another running program holds.
constexpr int exit_already_running = 3;
// Exit code when the data folder cannot be made.
constexpr int exit_no_data_dir = 4;
// Exit code when the data folder's lock file cannot be used (another user's
// that cannot be replaced, one that cannot be opened).
constexpr int exit_lock_file_unusable = 5;

// What the test build's driver replaces; the program itself passes none.
struct application_hooks {
    file_explorer::hooks explorer;  // file dialogs and the forms dialog
    // Runs once the root exists, before the event loop.
    std::function<void(running_application&)> started;
};

// The whole program: start-up, the event loop, and the shut-down that stops
// and joins the model and IO threads before anything their results touch is
// released. Returns the exit code.
int run_application(int argc, char** argv, const application_hooks& hooks = {});

}  // namespace qv
