// The program's own upload path for the stack bench: the services facade over
// the desktop platform (qt_os_io, a qt_worker for the model thread, jump_ui),
// signed in to the local test stack with a data folder of its own, as the
// desktop program builds it. Passwords stay in memory; the log is off unless
// ZELVO_BENCH_LOG=1.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace qv {
class qt_os_io;
class qt_worker;
class services;
}  // namespace qv

class program_uploads {
public:
    // Signs in as the stack's first user; `data_dir` must be empty or new.
    program_uploads(const QString& data_dir);
    ~program_uploads();

    bool signed_in() const { return signed_in_; }

    struct timing {
        double answered = -1;    // every file answered by the store
        double downloaded = -1;  // every file shown downloaded (copied into the cache)
    };
    // Uploads the local folder local_parent/name into the remote folder
    // `remote_parent` (which must exist), as a drop of that folder does;
    // waits until each of its `count` files shows downloaded.
    timing upload_folder(const std::string& remote_parent, const QString& local_parent, const QString& name,
                         int count);

private:
    template <typename T, typename Fn>
    T on_model(Fn fn);

    std::shared_ptr<qv::qt_os_io> io_;
    std::shared_ptr<qv::qt_worker> worker_;
    std::unique_ptr<qv::services> services_;
    bool signed_in_ = false;
};
