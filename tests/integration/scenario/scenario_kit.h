// The kit of the scenario tests: the real program (run_application) in this
// process against the local test stack, with its data and settings in a
// scratch home of the test, a script run inside its event loop, and checks
// of what the program left in its data folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QByteArray>
#include <QString>

#include "platform/qt/app/application.h"
#include "server_store.h"
#include "stack_env.h"

namespace qv::test {

// Points the program's data and settings folders into `home` and its
// addresses at the stack (plain http, as the stack serves them).
void use_scratch_home(const QString& home, const stack_env& stack);

// Runs the whole program once; `script` runs inside its event loop once the
// root exists, and the window is closed when it returns (or fails). The
// program's exit code.
int run_program(const std::function<void(running_application&)>& script,
                const std::shared_ptr<file_chooser>& chooser = nullptr);

// Runs the test `name` (a DISABLED_ case of this binary) in a process of its
// own, with this process's environment, and tells whether it passed. A next
// start of the program must be a new process: Qt's D-Bus connection, and so
// the keyring, does not outlive a process's first application object.
bool run_next_start(const std::string& name);

// Signs in through the sign-in form as a user types; false when the form is
// not there.
bool sign_in_by_form(const stack_user& user, bool remember);

// Waits (running the event loop) until the explorer shows the root folder's
// listing, not its waiting row.
bool root_listed(int ms = 60000);

// The names the root folder should show for what the store holds: the first
// segment of every object's name, once each, sorted.
QStringList root_names_on_store(server_store& store);

// Waits until the explorer shows the root's listing (not its waiting row)
// with exactly the rows of root_names_on_store (in any order); the rows shown
// at the end in `shown`, sorted.
bool root_matches_store(server_store& store, QStringList* shown, int ms = 60000);

// Polls the store's own listing until the object is there (or gone).
bool wait_on_server(server_store& store, const std::string& name, bool present, int ms = 60000);

// True when a file below <data_dir>/cache holds exactly `bytes`.
bool cached_copy_exists(const QString& data_dir, const QByteArray& bytes);

// Every entry of the data folder (the folder itself included) that group or
// others may use, as "<path below the folder> <permissions in octal>"; links
// are left out, as their permissions mean nothing.
QStringList open_to_others(const QString& data_dir);

// The permissions of what path names (a link's own), in octal; "missing" when
// there is nothing.
QString permissions_text(const QString& path);

// Reads the user's tree snapshot as the program would at its next start;
// true when it is there and usable, with its file count.
bool snapshot_reads_back(const QString& data_dir, const std::string& user, int* file_count = nullptr);

}  // namespace qv::test
