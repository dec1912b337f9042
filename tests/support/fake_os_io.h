// The test kit's OsIo: real files in a temporary folder, an in-memory password
// store, scripted HTTP replies with every request recorded, and manually
// pumped IO and GUI queues that run newest first like the program's own.
//
// Nothing runs until the test pumps: file, password and cache operations go to
// `io`, HTTP results, progress and wait() go to `gui`. A reply is delivered
// only while somebody still holds the call's CancellationToken. A call that
// breaks a precondition of the desktop OsIo (an upload or download without a
// file path, an upload with GET, REMOVE or OPTIONS) aborts, as it does there.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os_io.h"
#include "support/manual_queue.h"

namespace qv::test {

struct http_call {
    enum kind_t { request, upload, download };
    kind_t kind = request;
    HttpVerb verb = GET;
    std::string url;
    std::vector<Header> headers;
    std::string body;       // request body
    std::string file_path;  // upload source or download target
    long long size = 0;     // download: expected size
    std::string md5;        // download: expected MD5 text

    // The value of the first header of that name (ASCII case ignored), or "".
    std::string header(const std::string& name) const;
};

struct http_reply {
    enum mode_t {
        now,    // delivered on the GUI queue at once
        held,   // delivered when the test releases the call
        never,  // never delivered (unless cancelled)
    };
    mode_t mode = now;
    int status = 200;
    std::vector<Header> headers;
    std::string body;  // a download writes it into its file on 2xx
    std::vector<Progress> progress;  // reported before the result
    long long size = -1;  // transfer size reported; -1: body length (download) or file size (upload)

    static http_reply ok(std::string body = {}, std::vector<Header> headers = {}) {
        http_reply r;
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    }
    static http_reply with_status(int status, std::string body = {}) {
        http_reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static http_reply held_reply(int status = 200, std::string body = {}) {
        http_reply r = with_status(status, std::move(body));
        r.mode = held;
        return r;
    }
    static http_reply never_reply() {
        http_reply r;
        r.mode = never;
        return r;
    }
};

class fake_os_io : public OsIo {
public:
    explicit fake_os_io(std::string data_dir);
    ~fake_os_io() override;

    manual_queue io;                                // the IO thread
    manual_queue gui{manual_queue::order::posting};  // the GUI thread

    // Pumps both queues until neither has work; returns the tasks run.
    size_t pump();

    // HTTP scripting: a handler, when set, answers every call; otherwise the
    // scripted replies are used in order; with neither, a call never answers.
    void script(http_reply reply);
    void set_handler(std::function<http_reply(const http_call&)> handler);
    std::vector<http_call> calls() const;
    http_call call(size_t index) const;
    size_t call_count() const;
    // Delivers a held call's reply (posted to `gui`); false when it has no
    // pending reply any more.
    bool release(size_t index);
    void release_all();
    // Reports progress of a transfer whose reply is still waiting, as its own
    // GUI task; false when the call is no transfer or no longer pending.
    bool report_progress(size_t index, Progress progress);
    // Calls whose reply is still waiting (held, never, or not yet pumped).
    size_t pending_count() const;

    // With a limit, uploads and downloads wait in a queue of the platform,
    // as the desktop engines' transfer slots hold them, and are sent only
    // while fewer than that many run: only then is the handler asked, the
    // header sources read and the call recorded. A transfer runs until its
    // reply has been delivered (or dropped); one cancelled while it waits
    // fails unsent when its turn comes, one released while it waits is
    // dropped. 0 (the default): every call is sent when it is handed over.
    void set_transfer_slots(size_t limit);
    // Transfers handed over and not sent yet.
    size_t queued_transfers() const;

    // In-memory credential store; an empty password removes the entry; when
    // unavailable, writes fail and reads give "".
    std::map<std::string, std::string> passwords;
    // Every write to it, in order, as "key=password".
    std::vector<std::string> password_writes;
    bool password_store_available = true;

    // What the core logged through OsIo::log and log_lines.
    std::vector<std::string> logged;
    // The pauses asked for through wait(), in milliseconds; each ends at
    // once (on `gui`), unless pauses are held.
    std::vector<int> waits;
    // While held, a pause asked for does not end until end_held_pauses():
    // the time it stands for has not passed yet.
    void hold_pauses(bool held);
    // Ends the pauses held so far (each on `gui`); how many there were.
    size_t end_held_pauses();
    // While held, a digest asked for (file_md5, or copy_file_digested's copy
    // and digest) is not taken until end_held_digests(): the IO thread is
    // still reading a large file.
    void hold_digests(bool held);
    // Takes the digests held so far (each on `io`); how many there were.
    size_t end_held_digests();

    struct copy_hierarchy_call {
        std::string dest_root;
        std::vector<std::string> relative_names;
        std::vector<std::string> sources;
    };
    std::vector<copy_hierarchy_call> copy_hierarchy_calls;

    // file_clear_cache also removes the remembered password of the e-mail.
    struct clear_cache_call {
        std::string email;
        std::string snapshot_name;
    };
    std::vector<clear_cache_call> clear_cache_calls;

    const std::string& data_dir() const { return data_dir_; }

    // How the last file_write_safely_in_pieces was handed its content (IO queue).
    size_t last_safe_write_pieces = 0;
    size_t largest_safe_write_piece = 0;
    // The largest piece file_read_safely_in_pieces hands over.
    size_t safe_read_piece_size = 256 * 1024;

    void log(LogType type, int line, const std::string& file, const std::string& message) override;
    void log_lines(LogType type, int line, const std::string& file, const std::vector<std::string>& lines) override;
    void file_readall(const std::string& path, const std::shared_ptr<BinaryResult>& result) override;
    void file_readall_safely(const std::string& path, const std::shared_ptr<BinaryResult>& result) override;
    void file_read_safely_in_pieces(const std::string& path, const std::shared_ptr<PiecesResult>& result) override;
    void file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                       const std::shared_ptr<BoolResult>& result) override;
    void file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                     const std::shared_ptr<BoolResult>& result) override;
    void file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                              const std::shared_ptr<BoolResult>& result) override;
    void file_write_password(const std::string& key, const std::string& password,
                             const std::shared_ptr<BoolResult>& result) override;
    void file_read_password(const std::string& key, const std::shared_ptr<StringResult>& result) override;
    void file_size(const std::string& path, const std::shared_ptr<LongResult>& result) override;
    bool file_thumbnail(const std::string& path, FileType type, const std::shared_ptr<BinaryResult>& result) override;
    void copy_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) override;
    void make_path(const std::string& path, const std::shared_ptr<BoolResult>& result) override;
    void rename_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) override;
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
    void file_copy_hierarchy(const std::string& dest_root, const std::vector<std::string>& relative_names,
                             const std::vector<std::string>& sources,
                             const std::shared_ptr<StringsResult>& result) override;
    void file_clear_cache(const std::string& email, const std::string& snapshot_name,
                          const std::shared_ptr<BoolResult>& result) override;
    void file_md5(const std::string& path, const std::shared_ptr<StringResult>& result) override;
    void copy_file_digested(const std::string& src, const std::string& dst,
                            const std::shared_ptr<StringResult>& result) override;
    void remove_file(const std::string& path, const std::shared_ptr<BoolResult>& result) override;

private:
    struct pending_call;
    struct queued_transfer;
    std::shared_ptr<CancellationToken> start_call(http_call call, std::shared_ptr<HttpResult> request_result,
                                                  std::shared_ptr<HttpProgressResult> transfer_result,
                                                  bool slotted = false);
    std::shared_ptr<CancellationToken> queue_transfer(http_call call, std::shared_ptr<HttpProgressResult> result);
    // Sends waiting transfers while slots are free.
    void start_waiting();
    void deliver(size_t index, bool cancelled);
    void deliver_call(size_t index, bool cancelled, bool* slotted);

    std::string data_dir_;
    mutable std::mutex mutex_;
    std::function<http_reply(const http_call&)> handler_;
    std::deque<http_reply> scripted_;
    std::vector<http_call> calls_;
    std::vector<std::shared_ptr<pending_call>> pending_;  // index-aligned with calls_
    size_t transfer_slots_ = 0;
    size_t transfers_running_ = 0;
    bool starting_ = false;
    std::deque<std::shared_ptr<queued_transfer>> waiting_;
    bool pauses_held_ = false;
    std::vector<std::shared_ptr<VoidResult>> held_pauses_;
    bool digests_held_ = false;
    std::vector<std::function<void()>> held_digests_;
    // Posts a digest to `io`, or keeps it while digests are held.
    void post_digest(std::function<void()> digest);
};

// Safe-file bytes: the content followed by its SHA-256.
std::vector<uint8_t> safe_file_bytes(const std::vector<uint8_t>& content);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

}  // namespace qv::test
