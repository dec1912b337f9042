/*
 * Bridges callers that pass std::function callbacks to an OsIo that takes shared result objects. A
 * typical call moves its callback into a new adapter, hands that adapter to os_io_ with the other
 * arguments and returns; the answer travels back through the adapter, at a time the OsIo decides.
 * The object keeps nothing per call: its state is path_ and os_io_, both fixed at construction, so
 * this layer puts no order on the calls. data_directory is answered from path_ alone.
 */
#include "platform/device_platform.h"

#include <utility>

namespace qv {

// os_io must not be null, because the forwarding methods dereference os_io_ without a check. path
// is stored exactly as given, with no separator added or removed, and data_directory returns it in
// that form.
device_platform::device_platform(const std::string& path, const std::shared_ptr<OsIo>& os_io)
    : path_(path), os_io_(os_io) {}

void device_platform::wait(int ms, std::function<void()> done) {
    // The adapter is shared, so done and whatever it captured live until the last holder lets go,
    // which may be long after this call returns. Anything done captured by reference has to last
    // that long too. The same holds for the other callbacks in this file.
    os_io_->wait(ms, std::make_shared<lambda_void_result>(std::move(done)));
}

std::string device_platform::current_working_directory() {
    log_debug("current_working_directory");
    return "";
}

void device_platform::file_readall(const std::string& path, std::function<void(std::vector<uint8_t>)> done) {
    os_io_->file_readall(path, std::make_shared<lambda_binary_result>(std::move(done)));
}

bool device_platform::file_thumbnail(const std::string& path, FileType type,
                                     std::function<void(std::vector<uint8_t>)> done) {
    // There are two separate answers: the bool is the OsIo's own return value, passed on unchanged
    // when the call returns, while the bytes go to done.
    return os_io_->file_thumbnail(path, type, std::make_shared<lambda_binary_result>(std::move(done)));
}

void device_platform::file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                                    std::function<void(bool)> done) {
    // bytes was taken by value and is moved on, so this layer makes no second copy of a large
    // buffer. A caller that passes a named vector still keeps its own.
    os_io_->file_writeall(path, std::move(bytes), std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::file_readall_safely(const std::string& path, std::function<void(std::vector<uint8_t>)> done) {
    os_io_->file_readall_safely(path, std::make_shared<lambda_binary_result>(std::move(done)));
}

void device_platform::file_read_safely_in_pieces(const std::string& path, std::function<void(piece_source&)> read,
                                                 std::function<void(bool)> done) {
    // Both callbacks go into one adapter, so the reader and the final outcome stay alive together.
    // The writing counterpart differs: it passes its write function bare and wraps only done.
    os_io_->file_read_safely_in_pieces(path, std::make_shared<lambda_pieces_result>(std::move(read), std::move(done)));
}

void device_platform::file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                                  std::function<void(bool)> done) {
    // write is handed over as a plain function, since only the outcome needs an adapter, and that
    // is the same bool adapter the other writes use.
    os_io_->file_write_safely_in_pieces(path, std::move(write), std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                                           std::function<void(bool)> done) {
    os_io_->file_writeall_safely(path, std::move(bytes), std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::file_write_password(const std::string& key, const std::string& password,
                                          std::function<void(bool)> done) {
    // The password travels only as an argument: no log entry is made of it here, and any logging
    // added to this method must leave it out.
    os_io_->file_write_password(key, password, std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::file_read_password(const std::string& key, std::function<void(std::string)> done) {
    os_io_->file_read_password(key, std::make_shared<lambda_string_result>(std::move(done)));
}

void device_platform::stop_taking_tasks() { log_debug("stop_taking_tasks"); }

void device_platform::file_clear_cache(const std::string& email, const std::string& snapshot_name,
                                       std::function<void(bool)> done) {
    os_io_->file_clear_cache(email, snapshot_name, std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::file_size(const std::string& path, std::function<void(long)> done) {
    os_io_->file_size(path, std::make_shared<lambda_long_result>(std::move(done)));
}

std::string device_platform::data_directory() { return path_; }

void device_platform::copy_file(const std::string& src, const std::string& dst, std::function<void(bool)> done) {
    os_io_->copy_file(src, dst, std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::make_path(const std::string& path, std::function<void(bool)> done) {
    os_io_->make_path(path, std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::rename_file(const std::string& src, const std::string& dst, std::function<void(bool)> done) {
    os_io_->rename_file(src, dst, std::make_shared<lambda_bool_result>(std::move(done)));
}

void device_platform::file_expand_directories(std::vector<std::string> paths,
                                              std::function<void(std::vector<std::string>)> done) {
    os_io_->file_expand_directories(paths, std::make_shared<lambda_strings_result>(std::move(done)));
}

void device_platform::file_copy_hierarchy(const std::string& dest_root, std::vector<std::string> relative_names,
                                          std::vector<std::string> sources) {
    // The plat signature has no callback, so there is nothing to wrap and nullptr stands in the
    // result's place. The caller is not told through this method when the copying ends or how it
    // went.
    os_io_->file_copy_hierarchy(dest_root, relative_names, sources, nullptr);
}

void device_platform::finish_io_and_wait() { log_debug("finish_io_and_wait"); }

void device_platform::log(LogType type, int line, const char* file, const std::string& message) {
    // file must point to a terminated string, because building a std::string from a null pointer
    // is undefined behaviour.
    os_io_->log(type, line, std::string(file), message);
}

void device_platform::log_lines(LogType type, int line, const char* file, const std::vector<std::string>& lines) {
    // The lines go over in a single call, not one by one, so the OsIo receives them as one group.
    // file must not be null here either.
    os_io_->log_lines(type, line, std::string(file), lines);
}

std::shared_ptr<CancellationToken> device_platform::http_request(HttpVerb verb, const std::string& url,
                                                                 const std::vector<Header>& headers,
                                                                 std::string body, http_function done) {
    // The token returned is the one the OsIo gave. No copy is stored here, so a caller that may
    // want to cancel has to keep it.
    return os_io_->http_request(verb, url, headers, body, std::make_shared<lambda_http_result>(std::move(done)));
}

std::shared_ptr<CancellationToken> device_platform::http_upload_file(HttpVerb verb, const std::string& url,
                                                                     const std::string& file_path,
                                                                     const std::vector<Header>& headers,
                                                                     progress_function progress,
                                                                     transfer_function done) {
    // Progress reports and the final result share one adapter, so the progress function stays
    // alive as long as the done function does.
    return os_io_->http_upload_file(
        verb, url, file_path, headers,
        std::make_shared<lambda_http_progress_result>(std::move(progress), std::move(done)));
}

std::shared_ptr<CancellationToken> device_platform::http_download_file(const std::string& url,
                                                                       const std::string& file_path,
                                                                       const std::vector<Header>& headers,
                                                                       long long size, content_hash md5,
                                                                       progress_function progress,
                                                                       transfer_function done) {
    // An unknown hash must not become an If-Match that can never match.
    const std::string md5_text = (md5.first == 0 && md5.second == 0) ? std::string() : md5_hex(md5);
    // Both halves must be zero for the hash to count as unknown: (0, 0) passes an empty text,
    // while (0, 7) still goes through md5_hex. size is handed on without a check.
    return os_io_->http_download_file(
        url, file_path, headers, size, md5_text,
        std::make_shared<lambda_http_progress_result>(std::move(progress), std::move(done)));
}

}  // namespace qv
