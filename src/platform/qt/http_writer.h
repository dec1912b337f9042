// The desktop engine for requests with an in-memory body and for uploads
// streamed from a local file.
//
// Both calls may come from any thread (the model thread in the program) and
// return at once: the request is built there and issued on the GUI thread,
// where progress and the single result are delivered, and only while the
// caller still holds the returned token. The one immediate answer, an upload
// whose file cannot be opened, comes on the calling thread with a null token.
// An upload opens only a regular file, never through a link and never
// waiting on a FIFO or a device, and when its turn comes only the file it
// found at the call (see regular_file); a file refused so fails with the
// header local_problem_header saying why, which the platform's log records.
// Uploads run a few at a time, on connections of their own; the others wait,
// their files not yet opened, and one whose token is released while it waits
// is dropped unsent. Headers with a source (header_source) take its value
// when the request or upload is issued, not when it was asked for.
// Create and destroy the engine on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/qt/http_base.h"
#include "platform/qt/regular_file.h"

namespace qv {

class http_writer : public http_base {
public:
    // Uploads go through network access managers of their own, as many as
    // downloads do (see http_reader), twice their connections in flight.
    static constexpr int upload_managers = 3;
    static constexpr int uploads_in_flight = transfers_in_flight(upload_managers);
    // The header of a failed upload's result that says why its file was refused.
    static constexpr const char* local_problem_header = "x-local-problem";
    http_writer() : http_base(upload_managers) {}
    ~http_writer() override;

    // GET, REMOVE (sent as DELETE), OPTIONS and HEAD send no body; the others send
    // a non-empty body with its "Content-Length". Given headers are set after
    // that one, as raw headers in order, so a caller's own value wins.
    std::shared_ptr<CancellationToken> http_request(HttpVerb verb, const std::string& url,
                                                    const std::vector<Header>& headers, const std::string& body,
                                                    const std::shared_ptr<HttpResult>& result);

    // Sends the file as the body: POST, PUT, or PATCH for any other verb.
    // Progress is (bytes sent, bytes in all); the result (status, headers,
    // file size) for an answer without error, (0, no headers, file size) for
    // any failure, error statuses included; (0, the local_problem_header, 0)
    // for a file refused when its turn comes. A file that changes while it is
    // sent fails so before its body is complete (see upload_source).
    std::shared_ptr<CancellationToken> http_upload_file(HttpVerb verb, const std::string& url,
                                                        const std::string& file_path,
                                                        const std::vector<Header>& headers,
                                                        const std::shared_ptr<HttpProgressResult>& result);

    // From a walk of the local folders (any thread): the file found at path,
    // the only one an upload of that path then sends. Kept until such an
    // upload has ended, other than refused for its token (sent again then).
    void expect_file(const std::string& path, file_identity identity);

    // For tests: called on the GUI thread each time an upload has read a
    // piece of its file, with the file's path and the bytes read of it so far
    // (see upload_source). Set it before the uploads it is for are issued.
    using upload_read_observer = std::function<void(const QString& path, qint64 read)>;
    void observe_upload_reads(upload_read_observer observer) { upload_read_observer_ = std::move(observer); }

private:
    void issue_upload(HttpVerb verb, QNetworkRequest request, const std::vector<Header>& headers,
                      const QString& path, file_identity probed, QString problem,
                      const std::shared_ptr<HttpProgressResult>& result,
                      const std::weak_ptr<network_cancellation_token>& weak,
                      const std::shared_ptr<transfer_slots::slot>& slot);

    // Requests have a manager of their own, apart from the uploads', so that
    // a request never waits inside the network layer behind long uploads to
    // the same host.
    QNetworkAccessManager manager_;
    inactivity_limit manager_inactivity_;
    upload_read_observer upload_read_observer_;

    // The files the walks found, by path; shared with the uploads' completions.
    struct expected_files {
        std::optional<file_identity> find(const std::string& path);
        void set(const std::string& path, file_identity identity);
        void forget(const std::string& path);

        std::mutex mutex;  // held only to read or change files
        std::unordered_map<std::string, file_identity> files;
    };
    std::shared_ptr<expected_files> expected_ = std::make_shared<expected_files>();
};

}  // namespace qv
