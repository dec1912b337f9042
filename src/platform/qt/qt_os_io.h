// The desktop OsIo (and the Diagnostic face of the same object).
//
// Every file, password, copy, folder, expansion and cache operation copies its
// arguments and result into one task on the IO thread (newest task first) and
// returns at once; the result is called once, on the IO thread. What the
// program writes for itself (every write, copy_file, make_path, downloads)
// belongs to its data folder and is made the user's alone (own_file_mode,
// own_folder_mode); file_copy_hierarchy saves the user's files with the
// usual permissions. wait() and the
// HTTP results are called on the GUI thread, the thread of the application
// object. log() and log_lines() drop their entries.
//
// Create it on the GUI thread and release its last reference there: the
// destructor stops the IO thread (the task running then completes, queued ones
// are dropped uncalled) and joins it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_io.h"
#include "platform/qt/credential_store.h"
#include "platform/qt/file_copy.h"
#include "platform/qt/http_reader.h"
#include "platform/qt/http_writer.h"
#include "platform/qt/io_thread.h"

class QApplication;

namespace qv {

class qt_os_io : public OsIo, public Diagnostic {
public:
    // Passwords go to the desktop session's credential store.
    qt_os_io(QApplication& app, const std::string& data_dir);
    qt_os_io(QApplication& app, const std::string& data_dir, std::shared_ptr<CredentialStore> credentials);
    ~qt_os_io() override;
    qt_os_io(const qt_os_io&) = delete;
    qt_os_io& operator=(const qt_os_io&) = delete;

    // At exit, from the GUI thread: finishes the file task running now, joins
    // the IO thread and drops the queued tasks unrun; later file, password
    // and cache operations are dropped without their results.
    void stop_io_thread();

    void log(LogType type, int line, const std::string& file, const std::string& message) override;
    void log_lines(LogType type, int line, const std::string& file, const std::vector<std::string>& lines) override;

    void file_readall(const std::string& path, const std::shared_ptr<BinaryResult>& result) override;
    void file_readall_safely(const std::string& path, const std::shared_ptr<BinaryResult>& result) override;
    void file_read_safely_in_pieces(const std::string& path, const std::shared_ptr<PiecesResult>& result) override;
    void file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                       const std::shared_ptr<BoolResult>& result) override;
    void file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                              const std::shared_ptr<BoolResult>& result) override;
    void file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                     const std::shared_ptr<BoolResult>& result) override;
    void file_write_password(const std::string& key, const std::string& password,
                             const std::shared_ptr<BoolResult>& result) override;
    void file_read_password(const std::string& key, const std::shared_ptr<StringResult>& result) override;
    void file_size(const std::string& path, const std::shared_ptr<LongResult>& result) override;
    bool file_thumbnail(const std::string& path, FileType type, const std::shared_ptr<BinaryResult>& result) override;
    void copy_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) override;
    void make_path(const std::string& path, const std::shared_ptr<BoolResult>& result) override;
    void rename_file(const std::string& src, const std::string& dst,
                     const std::shared_ptr<BoolResult>& result) override;

    std::shared_ptr<CancellationToken> http_request(HttpVerb verb, const std::string& url,
                                                    const std::vector<Header>& headers, const std::string& body,
                                                    const std::shared_ptr<HttpResult>& result) override;
    std::shared_ptr<CancellationToken> http_upload_file(HttpVerb verb, const std::string& url,
                                                        const std::string& file_path,
                                                        const std::vector<Header>& headers,
                                                        const std::shared_ptr<HttpProgressResult>& result) override;
    std::shared_ptr<CancellationToken> http_download_file(const std::string& url, const std::string& file_path,
                                                          const std::vector<Header>& headers, long long size,
                                                          const std::string& md5,
                                                          const std::shared_ptr<HttpProgressResult>& result) override;

    void wait(int ms, const std::shared_ptr<VoidResult>& result) override;
    void file_expand_directories(const std::vector<std::string>& paths,
                                 const std::shared_ptr<StringsResult>& result) override;
    // Names that are empty, absolute, or hold a "." / ".." / empty segment, a
    // backslash or a NUL are skipped with a warning; only indexes both lists
    // have are copied. Each file that could not be saved is logged as a warning.
    void file_copy_hierarchy(const std::string& dest_root, const std::vector<std::string>& relative_names,
                             const std::vector<std::string>& sources,
                             const std::shared_ptr<StringsResult>& result) override;
    void file_clear_cache(const std::string& email, const std::string& snapshot_name,
                          const std::shared_ptr<BoolResult>& result) override;
    void file_md5(const std::string& path, const std::shared_ptr<StringResult>& result) override;
    void copy_file_digested(const std::string& src, const std::string& dst,
                            const std::shared_ptr<StringResult>& result) override;
    void remove_file(const std::string& path, const std::shared_ptr<BoolResult>& result) override;

    // Queues a task on the IO thread; callable from any thread.
    void post_task(std::function<void()> task);
    // Queues the task that ends the IO loop (the destructor does this too).
    void stop_taking_tasks();
    // How many queued IO tasks wait to be taken (see io_thread::waiting_tasks).
    std::size_t waiting_io_tasks() { return io_.waiting_tasks(); }

    // IO thread only. Copies src over dst; a failed copy leaves dst as it was.
    // When no file can be made beside dst, makes its folder in a later task and
    // tries once more. A null result is allowed. copy_file's copies go into the
    // content cache and are not synced (see copy_sync); saved files are.
    void unsafe_copy_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result,
                          copy_sync sync);
    // Queues the creation of path with its parents, made with mode; done gets
    // the outcome on the IO thread.
    void make_path_lambda(const std::string& path, mode_t mode, std::function<void(bool)> done);

private:
    QApplication& app_;
    std::string data_dir_;
    std::shared_ptr<CredentialStore> credentials_;
    // The network engines, before io_, so that the IO thread is joined before
    // they are destroyed.
    http_writer writer_;  // requests with an in-memory body, uploads
    http_reader reader_;  // downloads into the content cache
    io_thread io_;  // last: joined first, while everything its tasks use still lives
};

}  // namespace qv
