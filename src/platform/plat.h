// The platform interface through which all portable code reaches files, the
// password store, the content cache, the network and the log.
//
// Called from the model thread (the model and the service clients) and from
// the GUI thread (the screens' logging). Results arrive on the thread the
// underlying OsIo calls them on; callers that own state re-post them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_type.h"
#include "platform/records.h"
#include "platform/results.h"

namespace qv {

// Declares asynchronous operations that take a std::function for their answer, where OsIo takes a
// shared result object, beside a few calls that answer directly. OsIo runs its queued file tasks
// newest first, so two calls made in a row need not be carried out in that order: a step that
// needs an earlier one's effect, such as a write into a folder being made, has to start from the
// earlier one's callback. Failures come back through the callback's value, as false, empty content
// or a status.
class plat {
public:
    using http_function = std::function<void(int status, const std::vector<Header>& headers, std::string body)>;
    using progress_function = std::function<void(Progress)>;
    using transfer_function = std::function<void(int status, const std::vector<Header>& headers, long long size)>;

    static long long cputicks() { return 0; }
    static void log_debug(const std::string&) {}

    virtual void wait(int ms, std::function<void()> done) = 0;
    virtual std::string current_working_directory() = 0;
    // Empty bytes stand for an empty file as well as for one that could not be opened; done cannot
    // tell the two apart.
    virtual void file_readall(const std::string& path, std::function<void(std::vector<uint8_t>)> done) = 0;
    // After a return of false done is never called, so the caller must not wait for it.
    virtual bool file_thumbnail(const std::string& path, FileType type,
                                std::function<void(std::vector<uint8_t>)> done) = 0;
    virtual void file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                               std::function<void(bool)> done) = 0;
    // The file's last 32 bytes are its digest and are not handed on: a 100-byte file gives 68
    // bytes.
    virtual void file_readall_safely(const std::string& path, std::function<void(std::vector<uint8_t>)> done) = 0;
    // The digest can be compared only after the last byte, so read works on unchecked content: it
    // builds its result aside, to be adopted on done(true) and dropped on done(false).
    virtual void file_read_safely_in_pieces(const std::string& path, std::function<void(piece_source&)> read,
                                            std::function<void(bool)> done) = 0;
    virtual void file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                                      std::function<void(bool)> done) = 0;
    // write runs later, on the thread that writes the file, so whatever it captures has to stay
    // alive and unchanged until then.
    virtual void file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                             std::function<void(bool)> done) = 0;
    virtual void file_write_password(const std::string& key, const std::string& password,
                                     std::function<void(bool)> done) = 0;
    virtual void file_read_password(const std::string& key, std::function<void(std::string)> done) = 0;
    virtual void stop_taking_tasks() = 0;
    virtual void file_clear_cache(const std::string& email, const std::string& snapshot_name,
                                  std::function<void(bool)> done) = 0;
    virtual void file_size(const std::string& path, std::function<void(long)> done) = 0;
    virtual std::string data_directory() = 0;
    virtual void copy_file(const std::string& src, const std::string& dst, std::function<void(bool)> done) = 0;
    virtual void make_path(const std::string& path, std::function<void(bool)> done) = 0;
    virtual void rename_file(const std::string& src, const std::string& dst, std::function<void(bool)> done) = 0;
    virtual void file_expand_directories(std::vector<std::string> paths,
                                         std::function<void(std::vector<std::string>)> done) = 0;
    // The lists pair by index: with dest_root "/out", name "a/b.txt" and source "/in/x", the file
    // /in/x is copied to /out/a/b.txt. There is no callback, so the caller is not told which names
    // failed.
    virtual void file_copy_hierarchy(const std::string& dest_root, std::vector<std::string> relative_names,
                                     std::vector<std::string> sources) = 0;
    virtual void finish_io_and_wait() = 0;
    virtual void log(LogType type, int line, const char* file, const std::string& message) = 0;
    virtual void log_lines(LogType type, int line, const char* file, const std::vector<std::string>& lines) = 0;
    // The token has to be kept: once the caller lets go of it, done is no longer delivered.
    virtual std::shared_ptr<CancellationToken> http_request(HttpVerb verb, const std::string& url,
                                                            const std::vector<Header>& headers, std::string body,
                                                            http_function done) = 0;
    // A file that cannot be opened is answered with status 0 before this returns, so done must not
    // rely on the token being stored already.
    virtual std::shared_ptr<CancellationToken> http_upload_file(HttpVerb verb, const std::string& url,
                                                                const std::string& file_path,
                                                                const std::vector<Header>& headers,
                                                                progress_function progress,
                                                                transfer_function done) = 0;
    virtual std::shared_ptr<CancellationToken> http_download_file(const std::string& url,
                                                                  const std::string& file_path,
                                                                  const std::vector<Header>& headers,
                                                                  long long size, content_hash md5,
                                                                  progress_function progress,
                                                                  transfer_function done) = 0;
    virtual ~plat() = default;
};

}  // namespace qv
