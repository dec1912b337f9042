/*
 * Carries out the platform's file, password and cache calls as tasks on the IO thread, hands HTTP
 * transfers straight to the two network engines, and runs waits as timers on the GUI thread. Tasks
 * hold their arguments and result by value, so the caller's own may go at once; those that also
 * capture this use data_dir_, credentials_ or writer_, which must outlive the IO thread. A copy
 * into a missing folder spans several tasks, so its result can come after the task that began it
 * has ended. Expanding paths also prepares later uploads, as it tells writer_ which files to
 * expect.
 */
#include "platform/qt/qt_os_io.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtGlobal>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/qt/file_copy.h"
#include "platform/qt/file_io.h"
#include "platform/qt/file_md5.h"
#include "platform/qt/regular_file.h"
#include "platform/qt/jump_ui.h"
#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/relative_name.h"
#include "platform/qt/remembered_password.h"
#include "platform/qt/safe_file.h"

namespace qv {

// The keychain store made here blocks its caller for up to five seconds per operation by default.
// Password tasks call it on the IO thread, so file tasks wait behind a slow keychain.
qt_os_io::qt_os_io(QApplication& app, const std::string& data_dir)
    : qt_os_io(app, data_dir, std::make_shared<keychain_credential_store>()) {}

qt_os_io::qt_os_io(QApplication& app, const std::string& data_dir, std::shared_ptr<CredentialStore> credentials)
    : app_(app), data_dir_(data_dir), credentials_(std::move(credentials)) {}

qt_os_io::~qt_os_io() = default;

void qt_os_io::stop_io_thread() { io_.stop_and_join(); }

void qt_os_io::log(LogType, int, const std::string&, const std::string&) {}

void qt_os_io::log_lines(LogType, int, const std::string&, const std::vector<std::string>&) {}

void qt_os_io::post_task(std::function<void()> task) { io_.post(std::move(task)); }

void qt_os_io::stop_taking_tasks() { io_.stop_taking_tasks(); }

void qt_os_io::file_readall(const std::string& path, const std::shared_ptr<BinaryResult>& result) {
    post_task([path, result] { result->on_result(read_whole_file(path)); });
}

void qt_os_io::file_readall_safely(const std::string& path, const std::shared_ptr<BinaryResult>& result) {
    post_task([path, result] { result->on_result(read_safe_file(path)); });
}

void qt_os_io::file_read_safely_in_pieces(const std::string& path, const std::shared_ptr<PiecesResult>& result) {
    post_task([path, result] {
        // The receiver gets the content before intact is known, so what it took in counts only
        // once on_result has told true. Capturing result by reference works because the task holds
        // the pointer for the whole read.
        const bool intact = read_safe_file_in_pieces(path, [&result](piece_source& content) { result->on_pieces(content); });
        result->on_result(intact);
    });
}

void qt_os_io::file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                             const std::shared_ptr<BoolResult>& result) {
    // Moving the bytes into the task spares a second copy of a buffer that may be large.
    post_task([path, bytes = std::move(bytes), result] { result->on_result(write_whole_file(path, bytes)); });
}

void qt_os_io::file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                                    const std::shared_ptr<BoolResult>& result) {
    post_task([path, bytes = std::move(bytes), result] { result->on_result(write_safe_file(path, bytes)); });
}

void qt_os_io::file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                           const std::shared_ptr<BoolResult>& result) {
    // write is called from within the task, after this method may have returned, so whatever it
    // refers to must still be alive then.
    post_task([path, write = std::move(write), result] { result->on_result(write_safe_file_in_pieces(path, write)); });
}

void qt_os_io::file_write_password(const std::string& key, const std::string& password,
                                   const std::shared_ptr<BoolResult>& result) {
    post_task([this, key, password, result] {
        result->on_result(write_remembered_password(*credentials_, data_dir_, key, password));
    });
}

void qt_os_io::file_read_password(const std::string& key, const std::shared_ptr<StringResult>& result) {
    post_task([this, key, result] {
        read_remembered_password(*credentials_, data_dir_, key,
                                 [&result](std::string password) { result->on_result(std::move(password)); });
    });
}

void qt_os_io::file_size(const std::string& path, const std::shared_ptr<LongResult>& result) {
    post_task([path, result] {
        QFileInfo info(to_qpath(path));
        // A missing file gives 0, just as an empty one does; a caller that must tell them apart
        // needs another check.
        result->on_result(info.exists() ? static_cast<long>(info.size()) : 0L);
    });
}

bool qt_os_io::file_thumbnail(const std::string&, FileType, const std::shared_ptr<BinaryResult>&) {
    return false;  // the desktop makes no thumbnails: the model makes its own
}

void qt_os_io::copy_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) {
    // The copy is wrapped in a task because unsafe_copy_file does its first attempt directly on
    // the calling thread, which has to be the IO thread.
    post_task([this, src, dst, result] { unsafe_copy_file(src, dst, result, copy_sync::unsynced); });
}

void qt_os_io::unsafe_copy_file(const std::string& src, const std::string& dst,
                                const std::shared_ptr<BoolResult>& result, copy_sync sync) {
    auto report = [result](bool ok) {
        if (result) result->on_result(ok);
    };
    if (same_file(src, dst)) return report(true);  // the content is already there
    // The source is opened before anything is made or written: a missing one
    // leaves the destination and its folders as they were.
    QFile source(to_qpath(src));
    if (!source.open(QIODevice::ReadOnly)) return report(false);
    // This first attempt may replace an existing dst (the true argument), unlike the retry below.
    const copy_outcome first = copy_into_place(source, source.size(), dst, true, sync);
    // Just one outcome, destination_unopened, leads on to making the folder; success and the other
    // failures are final and reported here. For a dst of /d/e/y with /d/e missing, the first
    // attempt ends so, a later task makes /d/e, and the retry then copies.
    if (first != copy_outcome::destination_unopened) return report(first == copy_outcome::copied);

    make_path_lambda(folder_part(dst), folder_mode_for(sync), [src, dst, report, sync](bool made) {
        // The first QFile is gone once the outer call returns, so the source is opened anew, and
        // its size read again in case it changed between the tasks.
        QFile again(to_qpath(src));
        if (!made || !again.open(QIODevice::ReadOnly)) return report(false);
        // Made by nobody else meanwhile: the single retry never replaces a file.
        report(copy_into_place(again, again.size(), dst, false, sync) == copy_outcome::copied);
    });
}

void qt_os_io::make_path_lambda(const std::string& path, mode_t mode, std::function<void(bool)> done) {
    post_task([path, mode, done = std::move(done)] { done(make_folder_path(path, mode)); });
}

void qt_os_io::make_path(const std::string& path, const std::shared_ptr<BoolResult>& result) {
    make_path_lambda(path, own_folder_mode, [result](bool made) { result->on_result(made); });
}

void qt_os_io::rename_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) {
    post_task([src, dst, result] { result->on_result(rename_replacing(src, dst)); });
}

std::shared_ptr<CancellationToken> qt_os_io::http_request(HttpVerb verb, const std::string& url,
                                                          const std::vector<Header>& headers,
                                                          const std::string& body,
                                                          const std::shared_ptr<HttpResult>& result) {
    // Transfers bypass the IO queue: the engine is called on the caller's thread, because its
    // token has to be returned from this very call.
    return writer_.http_request(verb, url, headers, body, result);
}

std::shared_ptr<CancellationToken> qt_os_io::http_upload_file(HttpVerb verb, const std::string& url,
                                                              const std::string& file_path,
                                                              const std::vector<Header>& headers,
                                                              const std::shared_ptr<HttpProgressResult>& result) {
    // Uploads must use the same writer_ that file_expand_directories gave the file identities to,
    // or those expectations would not reach them.
    return writer_.http_upload_file(verb, url, file_path, headers, result);
}

std::shared_ptr<CancellationToken> qt_os_io::http_download_file(const std::string& url, const std::string& file_path,
                                                                const std::vector<Header>& headers, long long size,
                                                                const std::string& md5,
                                                                const std::shared_ptr<HttpProgressResult>& result) {
    return reader_.http_download_file(url, file_path, headers, size, md5, result);
}

void qt_os_io::wait(int ms, const std::shared_ptr<VoidResult>& result) {
    QApplication* app = &app_;
    // A wait of 1999 ms gets a precise timer, one of 2000 ms a coarse one, which Qt may shift by
    // about 5 percent, here some 100 ms.
    Qt::TimerType type = ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer;
    // The timer is started on the GUI thread, whose event loop runs it.
    post_to_gui_thread([app, ms, type, result] {
        // The time counts from when the GUI thread reaches this post, not from the call to wait().
        // With app as the context object, a timer still pending when app is destroyed does not
        // fire. Nothing here captures this.
        QTimer::singleShot(ms, type, app, [result] { result->on_result(); });
    });
}

void qt_os_io::file_expand_directories(const std::vector<std::string>& paths,
                                       const std::shared_ptr<StringsResult>& result) {
    post_task([this, paths, result] {
        // What each path names now is what its upload must find: a file put
        // in its place later is refused. A folder is entered only when the
        // path itself is one, never through a link.
        std::vector<std::string> expanded;
        auto found = [this, &expanded](const std::string& path) {
            struct stat entry {};
            // lstat does not follow links, so a link, even to a regular file, gets no expected
            // identity. It is still listed below, as is a path that does not exist.
            if (::lstat(to_native(path).constData(), &entry) == 0 && S_ISREG(entry.st_mode))
                writer_.expect_file(path, identity_of(entry));
            expanded.push_back(path);
        };
        for (const std::string& path : paths) {
            struct stat entry {};
            // Paths that are missing, plain files or links stand for themselves; a real folder is
            // replaced by the files below it, so an empty one adds nothing.
            if (::lstat(to_native(path).constData(), &entry) != 0 || !S_ISDIR(entry.st_mode)) {
                found(path);
                continue;
            }
            for (const std::string& file : files_below(path)) found(file);
        }
        // Told last, so the identities are already with writer_ when the receiver can start its
        // uploads.
        result->on_result(std::move(expanded));
    });
}

void qt_os_io::file_copy_hierarchy(const std::string& dest_root, const std::vector<std::string>& relative_names,
                                   const std::vector<std::string>& sources,
                                   const std::shared_ptr<StringsResult>& result) {
    post_task([this, dest_root, relative_names, sources, result] {
        const size_t count = std::min(relative_names.size(), sources.size());
        // The names of the copies that failed, told once the last one ended
        // (a copy into a missing folder ends in a later task).
        struct outcome {
            std::vector<std::string> unwritten;
            size_t left = 0;
        };
        auto gathered = std::make_shared<outcome>();
        // The extra one stands for the loop itself and is taken off by the call after it, so
        // copies that end at once cannot bring the count to zero early. With two names it starts
        // at 3: if one ends at once and the other waits for a folder, the loop leaves 1 and the
        // late copy reports. With no names it starts at 1 and the closing call reports an empty
        // list.
        gathered->left = count + 1;
        auto ended = [gathered, result](const std::string* unwritten) {
            // No lock is needed, as the copies start and end on the IO thread. Names are gathered
            // in the order the failures end, which may differ from the order given.
            if (unwritten) gathered->unwritten.push_back(*unwritten);
            if (--gathered->left == 0 && result) result->on_result(std::move(gathered->unwritten));
        };
        for (size_t i = 0; i < count; ++i) {
            const std::string& name = relative_names[i];
            std::optional<std::string> target = join_below(dest_root, name);
            if (!target) {
                // A name that join_below refuses counts as unwritten, and the remaining files are
                // still copied.
                ended(&name);
                continue;
            }
            // An empty source path asks for an empty file at the target rather than a copy.
            if (sources[i].empty()) {
                ended(write_empty_file(*target) ? nullptr : &name);
                continue;
            }
            // The lambda keeps its own copy of name, since the list it comes from goes with this
            // task while the copy may end in a later one.
            unsafe_copy_file(sources[i], *target, std::make_shared<lambda_bool_result>([ended, name](bool saved) {
                                 ended(saved ? nullptr : &name);
                             }),
                             copy_sync::synced);
        }
        ended(nullptr);
    });
}

void qt_os_io::file_clear_cache(const std::string& email, const std::string& snapshot_name,
                                const std::shared_ptr<BoolResult>& result) {
    post_task([this, email, snapshot_name, result] {
        bool all_removed = true;
        auto remove = [&all_removed](const std::string& path) {
            // QFile::remove also returns false for a file that is not there, so a missing file
            // turns the result false too. A failure does not stop the removals that follow.
            if (!QFile::remove(to_qpath(path))) all_removed = false;
        };
        remove(data_dir_ + "/config.bin");
        remove(data_dir_ + "/" + snapshot_name + ".bin");
        const std::string content = data_dir_ + "/cache/content";
        if (is_folder(content)) {
            for (const std::string& file : files_below(content)) remove(file);
        }
        // Done whatever the removals gave; its outcome is not part of the reported result.
        forget_remembered_password(*credentials_, data_dir_, email);
        result->on_result(all_removed);
    });
}

void qt_os_io::file_md5(const std::string& path, const std::shared_ptr<StringResult>& result) {
    // The qv:: is needed: inside this class the plain name would find this method instead of the
    // free function.
    post_task([path, result] { result->on_result(qv::file_md5(to_qpath(path)).toStdString()); });
}

void qt_os_io::copy_file_digested(const std::string& src, const std::string& dst,
                                  const std::shared_ptr<StringResult>& result) {
    post_task([src, dst, result] { result->on_result(copy_digested(src, dst)); });
}

void qt_os_io::remove_file(const std::string& path, const std::shared_ptr<BoolResult>& result) {
    // False covers both a file that could not be removed and one that was not there.
    post_task([path, result] { result->on_result(QFile::remove(to_qpath(path))); });
}

}  // namespace qv
