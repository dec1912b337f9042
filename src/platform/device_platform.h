// The platform over an OsIo: every operation forwards to the OsIo operation of
// the same name, wrapping its callback in the matching result adapter.
#pragma once

#include <memory>
#include <string>

#include "platform/os_io.h"
#include "platform/plat.h"

namespace qv {

// Tracks no outstanding work: an operation's callback lives in the adapter given to the OsIo, not
// in this object. custom_platform derives from this class, replaces the log and HTTP methods and
// inherits the rest, so a change to a file method here reaches it as well. The const members rule
// out assignment.
class device_platform : public plat {
public:
    // Takes a share in os_io, so the OsIo lives at least as long as this platform even if the
    // caller drops its own pointer.
    device_platform(const std::string& path, const std::shared_ptr<OsIo>& os_io);

    void wait(int ms, std::function<void()> done) override;
    std::string current_working_directory() override;
    void file_readall(const std::string& path, std::function<void(std::vector<uint8_t>)> done) override;
    bool file_thumbnail(const std::string& path, FileType type,
                        std::function<void(std::vector<uint8_t>)> done) override;
    void file_writeall(const std::string& path, std::vector<uint8_t> bytes, std::function<void(bool)> done) override;
    void file_readall_safely(const std::string& path, std::function<void(std::vector<uint8_t>)> done) override;
    // read works through a piece_source, so the contents need not sit in one vector as they do
    // with file_readall_safely; done receives a bool, not the data.
    void file_read_safely_in_pieces(const std::string& path, std::function<void(piece_source&)> read,
                                    std::function<void(bool)> done) override;
    void file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                     std::function<void(bool)> done) override;
    void file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                              std::function<void(bool)> done) override;
    void file_write_password(const std::string& key, const std::string& password,
                             std::function<void(bool)> done) override;
    void file_read_password(const std::string& key, std::function<void(std::string)> done) override;
    void stop_taking_tasks() override;
    void file_clear_cache(const std::string& email, const std::string& snapshot_name,
                          std::function<void(bool)> done) override;
    void file_size(const std::string& path, std::function<void(long)> done) override;
    std::string data_directory() override;
    void copy_file(const std::string& src, const std::string& dst, std::function<void(bool)> done) override;
    void make_path(const std::string& path, std::function<void(bool)> done) override;
    void rename_file(const std::string& src, const std::string& dst, std::function<void(bool)> done) override;
    void file_expand_directories(std::vector<std::string> paths,
                                 std::function<void(std::vector<std::string>)> done) override;
    // Unlike the other file operations here it takes no callback, so a caller that needs the
    // outcome must go to the OsIo itself through os_io_.
    void file_copy_hierarchy(const std::string& dest_root, std::vector<std::string> relative_names,
                             std::vector<std::string> sources) override;
    void finish_io_and_wait() override;
    void log(LogType type, int line, const char* file, const std::string& message) override;
    void log_lines(LogType type, int line, const char* file, const std::vector<std::string>& lines) override;
    std::shared_ptr<CancellationToken> http_request(HttpVerb verb, const std::string& url,
                                                    const std::vector<Header>& headers, std::string body,
                                                    http_function done) override;
    std::shared_ptr<CancellationToken> http_upload_file(HttpVerb verb, const std::string& url,
                                                        const std::string& file_path,
                                                        const std::vector<Header>& headers,
                                                        progress_function progress, transfer_function done) override;
    // An md5 whose two halves are both zero means the hash is unknown; any other pair is passed on
    // as hex text.
    std::shared_ptr<CancellationToken> http_download_file(const std::string& url, const std::string& file_path,
                                                          const std::vector<Header>& headers, long long size,
                                                          content_hash md5, progress_function progress,
                                                          transfer_function done) override;
    // Gives up this object's share of the OsIo and neither waits for running operations nor
    // cancels them. The adapters hold the callbacks, not the platform, so a callback that captured
    // a pointer to the platform must make sure by its own means that it still exists.
    ~device_platform() override = default;

    // Readable by the model, which builds its own paths from the data
    // directory and calls OsIo::file_copy_hierarchy itself.
    const std::string path_;
    // const fixes the pointer, not the OsIo behind it: threads may read os_io_ without a lock, but
    // whether their calls may overlap depends on the OsIo.
    const std::shared_ptr<OsIo> os_io_;
};

}  // namespace qv
