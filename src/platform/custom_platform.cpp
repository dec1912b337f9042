/*
 * Keeps a text log beside the device platform's own work: each override passes its call on to
 * device_platform and, while logging is on, also writes a record to log_. Messages are appended at
 * once. A request's record is built before it starts, travels inside the wrapped completion
 * callback and is appended together with the reply, so the two halves stay together when several
 * requests overlap. Those callbacks hold a weak reference to the log and a copy of the clock, not
 * the platform object. With logging off, calls go straight through unwrapped.
 */
#include "platform/custom_platform.h"

#include <utility>

#include "platform/log_redaction.h"

namespace qv {

namespace {

// An empty body adds nothing to the record, not even the markers. With a limit of 4, a ten-byte
// body that redaction leaves unchanged comes back as 5 bytes, is cut to 4 and is noted as the
// first 4 bytes of a body of 10 bytes. That total is the size before redaction.
std::string body_block(const std::string& body) {
    if (body.empty()) return {};
    // One more byte than is kept tells whether anything was left out.
    std::string logged = redacted_body(body, logged_body_bytes + 1);
    if (logged.size() <= logged_body_bytes) return "<<\n" + logged + "\n>>\n";
    logged.resize(logged_body_bytes);
    return "<<\n" + logged + "\n>>\n[the first " + std::to_string(logged_body_bytes) + " bytes of a body of " +
           std::to_string(body.size()) + " bytes]\n";
}

// The clock is read when the record is written, which is after the caller's callback has returned,
// so the time includes whatever that callback took.
std::string reply_head(const log_clock& clock, int status, const std::vector<Header>& headers) {
    return utc_timestamp(clock()) + "\n" + std::to_string(status) + "\n" + redacted_headers_text(headers);
}

}  // namespace

// The verb's numeric value is the index, so the words must stay in the order of HttpVerb's values.
// A value outside 0 to 6 gives UNKNOWN instead of reading past the table.
const char* method_word(HttpVerb verb) {
    static const char* const words[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"};
    int index = static_cast<int>(verb);
    return index >= 0 && index < 7 ? words[index] : "UNKNOWN";
}

custom_platform::custom_platform(const std::string& path, const std::shared_ptr<OsIo>& os_io, bool logging,
                                 log_clock clock)
    : device_platform(path, os_io), clock_(std::move(clock)), log_(platform_log::create(path, os_io, logging)) {}

bool custom_platform::logging_enabled() const { return log_->enabled(); }

void custom_platform::set_logging(bool enabled) { log_->set_enabled(enabled); }

std::string custom_platform::log_text() const { return log_->text(); }

void custom_platform::append_log(const std::string& text) { log_->append(text); }

std::string custom_platform::entry_head(int line, const char* file) const {
    return utc_time_of_day(clock_()) + " " + std::to_string(line) + " " + (file ? file : "") + "\n";
}

// The log file comes first, and its result decides whether the device's log gets the message too:
// when append returns false, neither shows it.
void custom_platform::log(LogType type, int line, const char* file, const std::string& message) {
    if (!log_->enabled()) return;
    if (log_->append(entry_head(line, file) + message + "\n\n")) device_platform::log(type, line, file, message);
}

void custom_platform::log_lines(LogType type, int line, const char* file, const std::vector<std::string>& lines) {
    if (!log_->enabled()) return;
    std::string entry = entry_head(line, file);
    for (const auto& text : lines) entry += text + "\n";
    // Every line already ends in a newline, so an entry closes with two blank lines, where log
    // leaves one.
    entry += "\n\n";
    if (log_->append(entry)) device_platform::log_lines(type, line, file, lines);
}

std::shared_ptr<CancellationToken> custom_platform::http_request(HttpVerb verb, const std::string& url,
                                                                 const std::vector<Header>& headers,
                                                                 std::string body, http_function done) {
    // The choice is made when the request starts: one sent while logging is off stays unrecorded
    // even if logging is on by the time its reply comes.
    if (!log_->enabled()) return device_platform::http_request(verb, url, headers, std::move(body), std::move(done));
    // This text must be complete before the body is moved into the request below.
    std::string request = utc_timestamp(clock_()) + "\n" + method_word(verb) + " " + url + "\n" +
                          redacted_headers_text(headers) + body_block(body);
    std::weak_ptr<platform_log> weak = log_;
    auto logged = [weak, clock = clock_, request = std::move(request), done = std::move(done)](
                      int status, const std::vector<Header>& reply_headers, std::string reply_body) {
        // The caller is served before anything is logged. The body is passed without std::move
        // because body_block still reads it afterwards.
        done(status, reply_headers, reply_body);
        auto log = weak.lock();
        // The callback may have destroyed the platform or switched logging off, so both are
        // checked only now; in either case the record is dropped.
        if (!log || !log->enabled()) return;
        log->append(request + reply_head(clock, status, reply_headers) + body_block(reply_body) + "\n");
    };
    return device_platform::http_request(verb, url, headers, std::move(body), std::move(logged));
}

// The counterpart of http_request's wrapper for file transfers: the reply carries a byte count
// instead of a body, and that count is what the record shows.
custom_platform::transfer_function custom_platform::logged_transfer(std::string request_record,
                                                                    transfer_function done) const {
    std::weak_ptr<platform_log> weak = log_;
    return [weak, clock = clock_, request = std::move(request_record), done = std::move(done)](
               int status, const std::vector<Header>& reply_headers, long long size) {
        done(status, reply_headers, size);
        auto log = weak.lock();
        if (!log || !log->enabled()) return;
        log->append(request + reply_head(clock, status, reply_headers) + "content length: " + std::to_string(size) +
                    "\n\n");
    };
}

std::shared_ptr<CancellationToken> custom_platform::http_upload_file(HttpVerb verb, const std::string& url,
                                                                     const std::string& file_path,
                                                                     const std::vector<Header>& headers,
                                                                     progress_function progress,
                                                                     transfer_function done) {
    if (!log_->enabled())
        return device_platform::http_upload_file(verb, url, file_path, headers, std::move(progress), std::move(done));
    std::string request = utc_timestamp(clock_()) + "\n" + method_word(verb) + " " + url + "\n" + "path: " +
                          file_path + "\n" + redacted_headers_text(headers);
    return device_platform::http_upload_file(verb, url, file_path, headers, std::move(progress),
                                             logged_transfer(std::move(request), std::move(done)));
}

std::shared_ptr<CancellationToken> custom_platform::http_download_file(const std::string& url,
                                                                       const std::string& file_path,
                                                                       const std::vector<Header>& headers,
                                                                       long long size, content_hash md5,
                                                                       progress_function progress,
                                                                       transfer_function done) {
    if (!log_->enabled())
        return device_platform::http_download_file(url, file_path, headers, size, md5, std::move(progress),
                                                   std::move(done));
    std::string request = utc_timestamp(clock_()) + "\n" + "url: " + url + "\n" + "path: " + file_path + "\n" +
                          "size: " + std::to_string(size) + "\n" + "md5: " + md5_hex(md5) + "\n" +
                          redacted_headers_text(headers);
    return device_platform::http_download_file(url, file_path, headers, size, md5, std::move(progress),
                                               logged_transfer(std::move(request), std::move(done)));
}

}  // namespace qv
