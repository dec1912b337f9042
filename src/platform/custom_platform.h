// The model's platform: a device_platform that, while logging is switched on,
// records every log entry and every HTTP exchange made through it in the
// in-memory log and mirrors that log to "error.log" in the data directory.
//
// Callable from any thread. No lock is held while an HTTP operation is
// forwarded or while the caller's result function runs, so a result that
// arrives at once, or a result function that logs, is safe. Token headers and
// password and token members are logged as "[redacted]"; what is sent and
// what the caller receives are never changed. An exchange is recorded, request
// and reply together, when its reply arrives, and only if logging was on both
// when it was made and when its reply came. Of each body, the first
// logged_body_bytes of its redacted form are logged, followed by a line with
// the body's full length when there is more.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_platform.h"
#include "platform/log_time.h"
#include "platform/platform_log.h"

namespace qv {

inline constexpr size_t logged_body_bytes = 64 * 1024;

class custom_platform : public device_platform {
public:
    custom_platform(const std::string& path, const std::shared_ptr<OsIo>& os_io, bool logging,
                    log_clock clock = system_log_clock());

    // For the settings and log screens.
    bool logging_enabled() const;
    // Off to on puts the old file's text in front of the log; on to off
    // drops the log and empties the file; the same state again does nothing.
    void set_logging(bool enabled);
    std::string log_text() const;
    // A text of the caller's own, appended as it is while logging is on.
    void append_log(const std::string& text);

    void log(LogType type, int line, const char* file, const std::string& message) override;
    void log_lines(LogType type, int line, const char* file, const std::vector<std::string>& lines) override;
    std::shared_ptr<CancellationToken> http_request(HttpVerb verb, const std::string& url,
                                                    const std::vector<Header>& headers, std::string body,
                                                    http_function done) override;
    std::shared_ptr<CancellationToken> http_upload_file(HttpVerb verb, const std::string& url,
                                                        const std::string& file_path,
                                                        const std::vector<Header>& headers,
                                                        progress_function progress, transfer_function done) override;
    std::shared_ptr<CancellationToken> http_download_file(const std::string& url, const std::string& file_path,
                                                          const std::vector<Header>& headers, long long size,
                                                          content_hash md5, progress_function progress,
                                                          transfer_function done) override;

private:
    transfer_function logged_transfer(std::string request_record, transfer_function done) const;
    std::string entry_head(int line, const char* file) const;

    const log_clock clock_;
    const std::shared_ptr<platform_log> log_;
};

// "GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD", or "UNKNOWN".
const char* method_word(HttpVerb verb);

}  // namespace qv
