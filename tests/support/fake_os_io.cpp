/*
 * Plays the platform layer for tests: HTTP calls are recorded and answered from a handler or a
 * script, while file and password work runs as tasks on the `io` queue. A started call becomes one
 * entry in calls_ and one in pending_ under the same index, and its outcome travels through the
 * `gui` queue to deliver, which hands it to the result object. With a slot limit set, uploads and
 * downloads first wait in waiting_ and are sent by start_waiting as earlier ones are delivered.
 * mutex_ guards the call lists and is let go before the handler or a result object runs. Nothing
 * posted takes effect until the queues are pumped.
 */
#include "support/fake_os_io.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/md5.h"
#include "support/sha256.h"

namespace fs = std::filesystem;

namespace qv::test {

namespace {

// The desktop OsIo aborts the program when a caller breaks one of its
// preconditions; so does the fake, with the same condition, so that a model
// path breaking one fails here and not only in the program.
void require(bool holds, const char* condition, const char* function) {
    if (holds) return;
    std::fprintf(stderr, "OsIo precondition \"%s\" broken in fake_os_io::%s\n", condition, function);
    std::abort();
}

// The size check must come first: std::equal is given no end for b and would read past a shorter
// one. tolower takes an int that must fit an unsigned char, hence the casts for bytes of 0x80 and
// above.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Opens the file at its end so that tellg gives the size. An empty file succeeds with no bytes; a
// file that cannot be opened returns false and leaves `out` as it was, so callers that ignore the
// return value rely on having passed an empty vector.
bool read_bytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // Sized once, as the desktop platform reads: a large snapshot read byte
    // by byte into a growing vector would hold up to three times its size.
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// Without `extra` or with trunc the old content is replaced; with app the bytes go after it. The
// flush comes before the stream is tested, as a failed write may otherwise sit in the buffer and
// not show in the result.
bool write_bytes(const std::string& path, const uint8_t* data, size_t size, std::ios::openmode extra = {}) {
    std::ofstream out(path, std::ios::binary | extra);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();
    return static_cast<bool>(out);
}

// An error in making the folders is not looked at, because the opening of the file then fails and
// gives the false.
bool copy_one_bytes(const std::vector<uint8_t>& bytes, const std::string& dst) {
    std::error_code ec;
    auto parent = fs::path(dst).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    return write_bytes(dst, bytes.data(), bytes.size(), std::ios::trunc);
}

// The source is read whole before dst is opened, so a missing source leaves dst untouched.
bool copy_one(const std::string& src, const std::string& dst) {
    std::vector<uint8_t> bytes;
    return read_bytes(src, bytes) && copy_one_bytes(bytes, dst);
}

// The token a started call gives its caller. The call itself keeps only a weak reference, so
// letting the token go is a way to say that the result is no longer wanted, apart from cancelling.
class fake_token : public CancellationToken {
public:
    explicit fake_token(std::function<void()> on_cancel) : on_cancel_(std::move(on_cancel)) {}
    void cancel() override {
        // The exchange lets only the first cancel through, even when two threads cancel at once.
        if (!cancelled_.exchange(true)) on_cancel_();
    }

private:
    std::function<void()> on_cancel_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

// Gives the value of the first header of that name, whatever its case. An absent header and one
// with an empty value both give "".
std::string http_call::header(const std::string& name) const {
    for (const auto& h : headers)
        if (equal_ignoring_case(h.name, name)) return h.value;
    return "";
}

// What is kept of a started call until its delivery. One of request_result and transfer_result is
// set and tells deliver_call which kind of answer to give; both are moved out when `done` is set,
// so `done` has to be tested before either is used.
struct fake_os_io::pending_call {
    http_reply reply;
    std::weak_ptr<CancellationToken> token;
    std::shared_ptr<HttpResult> request_result;
    std::shared_ptr<HttpProgressResult> transfer_result;
    bool done = false;
    bool slotted = false;  // holds one of the transfer slots until delivered
};

// A transfer waiting for a slot, behind the token its caller holds: a cancel
// before the sending marks it, one after goes to the call that was sent.
struct fake_os_io::queued_transfer : CancellationToken {
    http_call call;
    std::shared_ptr<HttpProgressResult> result;
    std::mutex mutex;
    bool cancelled = false;
    // Null until start_waiting has sent the call. Holding it here keeps the call's own token alive
    // for as long as the caller holds this one; otherwise the reply would be dropped as unwanted.
    std::shared_ptr<CancellationToken> sent;

    void cancel() override {
        std::shared_ptr<CancellationToken> call_token;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (cancelled) return;
            cancelled = true;
            call_token = sent;
        }
        // Called after the lock is released, so no code behind the other token runs while this
        // mutex is held.
        if (call_token) call_token->cancel();
    }
};

fake_os_io::fake_os_io(std::string data_dir) : data_dir_(std::move(data_dir)) {}
fake_os_io::~fake_os_io() = default;

// Tasks of one queue may post to the other, so both are pumped in turn until a whole round runs
// nothing. A file result that starts a request whose reply is ready is thus followed to its end in
// one call. Returns the number of tasks run.
size_t fake_os_io::pump() {
    size_t total = 0;
    for (;;) {
        size_t ran = io.pump() + gui.pump();
        if (ran == 0) return total;
        total += ran;
    }
}

// Scripted replies are used up in order, one per started call, and only while no handler is set.
void fake_os_io::script(http_reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.push_back(std::move(reply));
}

void fake_os_io::set_handler(std::function<http_reply(const http_call&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<http_call> fake_os_io::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

http_call fake_os_io::call(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.at(index);
}

size_t fake_os_io::call_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

size_t fake_os_io::pending_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(), [](const auto& p) { return !p->done; }));
}

// Lets a call that was held back be answered. True means the delivery is posted, not that it has
// run: two releases before a pump both return true, and the second delivery finds the call done
// and does nothing.
bool fake_os_io::release(size_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= pending_.size() || pending_[index]->done) return false;
    }
    gui.post([this, index] { deliver(index, false); });
    return true;
}

// Works for transfers only; a plain request has no transfer_result and gives false. The task looks
// at `done` and the token again when it runs, since the call may have been delivered or let go
// after the posting, and a delivered call has no result object left.
bool fake_os_io::report_progress(size_t index, Progress progress) {
    std::shared_ptr<pending_call> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= pending_.size() || pending_[index]->done || !pending_[index]->transfer_result) return false;
        pending = pending_[index];
    }
    gui.post([pending, progress] {
        if (!pending->done && !pending->token.expired()) pending->transfer_result->on_progress(progress);
    });
    return true;
}

// The count is taken once, so calls started after it are not released. Calls already done are
// skipped by release itself.
void fake_os_io::release_all() {
    size_t count = call_count();
    for (size_t i = 0; i < count; ++i) release(i);
}

// A limit of 0 means no queue: new transfers start at once. After a raise, start_waiting sends
// what now fits; for example, going from 1 to 3 with one running and four waiting sends two more.
void fake_os_io::set_transfer_slots(size_t limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transfer_slots_ = limit;
    }
    start_waiting();
}

size_t fake_os_io::queued_transfers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

// The lock is only held to choose between queue and direct start, because start_call and
// start_waiting take mutex_ themselves.
std::shared_ptr<CancellationToken> fake_os_io::queue_transfer(http_call call,
                                                              std::shared_ptr<HttpProgressResult> result) {
    std::shared_ptr<CancellationToken> token;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (transfer_slots_ != 0) {
            // The queue holds the transfer, its caller the token: a released
            // token leaves an entry that is dropped when its turn comes.
            auto waiting = std::make_shared<queued_transfer>();
            waiting->call = std::move(call);
            waiting->result = std::move(result);
            waiting_.push_back(waiting);
            token = waiting;
        }
    }
    if (!token) return start_call(std::move(call), nullptr, std::move(result));
    // `token` still holds the entry here, so its use count is two and start_waiting does not take
    // it for one whose caller let go.
    start_waiting();
    return token;
}

// Sends waiting transfers in the order they were queued until the slots are full or none is left.
// With 2 slots and 3 transfers the first two go out and transfers_running_ is 2; the delivery of
// one brings it to 1, and deliver calls this again to send the third.
void fake_os_io::start_waiting() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A transfer that ends inside its own start frees its slot here
        // again; the outer loop then sends the next one.
        if (starting_) return;
        starting_ = true;
    }
    for (;;) {
        std::shared_ptr<queued_transfer> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The check and the reset of starting_ share one lock. A transfer queued just before
            // is seen here, and one queued just after finds starting_ false and is sent by its own
            // call, so none is left behind.
            if (waiting_.empty() || transfers_running_ >= transfer_slots_) {
                starting_ = false;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Only the queue holds it: its caller let go.
        if (next.use_count() == 1) continue;
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> lock(next->mutex);
            cancelled = next->cancelled;
        }
        // Cancelled while it waited: its caller gets the status 0 result, but the call is never
        // sent, so it takes no slot, uses no reply and does not show in calls().
        if (cancelled) {
            next->result->on_result(0, {}, 0);
            continue;
        }
        std::shared_ptr<CancellationToken> sent = start_call(next->call, nullptr, next->result, true);
        // A cancel that came during start_call found no sent token and could only set the mark. It
        // is passed on here; from now on queued_transfer::cancel reaches the sent call directly.
        bool cancel_now = false;
        {
            std::lock_guard<std::mutex> lock(next->mutex);
            next->sent = sent;
            cancel_now = next->cancelled;
        }
        if (cancel_now) sent->cancel();
    }
}

// Settles the reply at once but delivers it later: a reply of mode `now` is posted to gui, any
// other waits for release or a cancel. The caller must keep the returned token, or the result is
// dropped at delivery.
std::shared_ptr<CancellationToken> fake_os_io::start_call(http_call call, std::shared_ptr<HttpResult> request_result,
                                                          std::shared_ptr<HttpProgressResult> transfer_result,
                                                          bool slotted) {
    // Sent now: what a header's source gives now is what goes out.
    for (Header& header : call.headers) header = sent_form(header);
    std::function<http_reply(const http_call&)> handler;
    {
        // The handler is copied out and run without the lock, so it may use the fake's own
        // functions, such as calls() or set_handler, without a deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
    }
    http_reply reply;
    if (handler) {
        reply = handler(call);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        // With neither handler nor script the call stays pending, which lets a test look at it and
        // cancel it.
        if (scripted_.empty()) {
            reply = http_reply::never_reply();
        } else {
            reply = std::move(scripted_.front());
            scripted_.pop_front();
        }
    }

    auto pending = std::make_shared<pending_call>();
    pending->reply = std::move(reply);
    pending->request_result = std::move(request_result);
    pending->transfer_result = std::move(transfer_result);
    pending->slotted = slotted;
    size_t index;
    std::shared_ptr<CancellationToken> token;
    {
        // The token is in place before the call can be seen: a test that
        // releases the call as soon as it appears must find it deliverable.
        std::lock_guard<std::mutex> lock(mutex_);
        if (slotted) ++transfers_running_;
        // calls_ and pending_ grow together under this lock and never shrink, so one index names
        // the call in both and stays valid for tasks that run much later.
        index = calls_.size();
        // Cancelling posts the delivery instead of making it, so the result object is not called
        // from inside cancel(). The token refers to the fake, which must therefore outlive any
        // cancel.
        token = std::make_shared<fake_token>([this, index] { gui.post([this, index] { deliver(index, true); }); });
        pending->token = token;
        calls_.push_back(std::move(call));
        pending_.push_back(pending);
    }
    if (pending->reply.mode == http_reply::now) gui.post([this, index] { deliver(index, false); });
    return token;
}

// Frees the slot only after the result object has been called, so the next transfer starts when
// the previous one is fully handled. A second delivery of the same call leaves `slotted` false,
// and the slot is not counted down twice.
void fake_os_io::deliver(size_t index, bool cancelled) {
    bool slotted = false;
    deliver_call(index, cancelled, &slotted);
    if (!slotted) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --transfers_running_;
    }
    start_waiting();
}

// A ready reply and a cancel may both be posted for one call; whichever runs first sets `done` and
// decides the outcome, and the other returns. The slot is reported before the token is looked at,
// so a transfer nobody wants still gives its slot back.
void fake_os_io::deliver_call(size_t index, bool cancelled, bool* slotted) {
    std::shared_ptr<pending_call> pending;
    http_call call;
    // The reply and the result objects are let go once the call is done, as a
    // real network layer lets go of its buffers and callbacks.
    http_reply reply;
    std::shared_ptr<HttpResult> request_result;
    std::shared_ptr<HttpProgressResult> transfer_result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending = pending_.at(index);
        if (pending->done) return;
        pending->done = true;
        *slotted = pending->slotted;
        call = calls_.at(index);
        reply = std::move(pending->reply);
        request_result = std::move(pending->request_result);
        transfer_result = std::move(pending->transfer_result);
    }
    // A released token means nobody wants the result any more.
    if (pending->token.expired()) return;
    if (request_result) {
        if (cancelled)
            request_result->on_result(0, {}, "Operation canceled");
        else
            request_result->on_result(reply.status, reply.headers, std::move(reply.body));
        return;
    }
    auto& result = *transfer_result;
    if (cancelled) {
        result.on_result(0, {}, 0);
        return;
    }
    // Progress comes first and the result last, as the result ends the transfer.
    for (const auto& p : reply.progress) result.on_progress(p);
    // A negative size in the reply means that it is worked out: the body's length for a download,
    // the length of the file on disk for an upload, 0 if that cannot be read.
    long long size = reply.size;
    if (call.kind == http_call::download) {
        // The desktop engine opens (and so creates) its file before the
        // request goes out, whatever comes back.
        write_bytes(call.file_path, nullptr, 0, std::ios::app);
        if (reply.status == 200 || reply.status == 206) {
            // A 206 continues a file that is partly there, a 200 starts it over. With 100 bytes on
            // disk and a body of 50, a 206 leaves 150 and a 200 leaves 50. Other statuses write no
            // body, so an error page does not end up in the file.
            auto mode = reply.status == 206 ? std::ios::app : std::ios::trunc;
            write_bytes(call.file_path, reinterpret_cast<const uint8_t*>(reply.body.data()), reply.body.size(), mode);
        }
        if (size < 0) size = static_cast<long long>(reply.body.size());
    } else if (size < 0) {
        std::error_code ec;
        auto file_size = fs::file_size(call.file_path, ec);
        size = ec ? 0 : static_cast<long long>(file_size);
    }
    result.on_result(reply.status, reply.headers, size);
}

// Plain requests go straight to start_call and take no transfer slot, however low the limit is.
std::shared_ptr<CancellationToken> fake_os_io::http_request(HttpVerb verb, const std::string& url,
                                                            const std::vector<Header>& headers,
                                                            const std::string& body,
                                                            const std::shared_ptr<HttpResult>& result) {
    http_call call;
    call.kind = http_call::request;
    call.verb = verb;
    call.url = url;
    call.headers = headers;
    call.body = body;
    return start_call(std::move(call), result, nullptr);
}

std::shared_ptr<CancellationToken> fake_os_io::http_upload_file(HttpVerb verb, const std::string& url,
                                                                const std::string& file_path,
                                                                const std::vector<Header>& headers,
                                                                const std::shared_ptr<HttpProgressResult>& result) {
    require(!file_path.empty() && HttpVerb::REMOVE != verb && HttpVerb::GET != verb && HttpVerb::OPTIONS != verb,
            "!file_path.empty() && HttpVerb::REMOVE != verb && HttpVerb::GET != verb && HttpVerb::OPTIONS != verb",
            "http_upload_file");
    // A file that cannot be opened is answered before this returns, not through the gui queue. The
    // caller must be ready for on_result inside its own call and for a null token; no call is
    // recorded.
    if (!std::ifstream(file_path, std::ios::binary)) {
        result->on_result(0, {}, 0);
        return nullptr;
    }
    http_call call;
    call.kind = http_call::upload;
    call.verb = verb;
    call.url = url;
    call.headers = headers;
    call.file_path = file_path;
    return queue_transfer(std::move(call), result);
}

std::shared_ptr<CancellationToken> fake_os_io::http_download_file(const std::string& url,
                                                                  const std::string& file_path,
                                                                  const std::vector<Header>& headers, long long size,
                                                                  const std::string& md5,
                                                                  const std::shared_ptr<HttpProgressResult>& result) {
    require(!file_path.empty(), "!file_path.empty()", "http_download_file");
    http_call call;
    call.kind = http_call::download;
    call.verb = GET;
    call.url = url;
    call.headers = headers;
    call.file_path = file_path;
    call.size = size;
    call.md5 = md5;
    return queue_transfer(std::move(call), result);
}

void fake_os_io::log(LogType, int, const std::string&, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    logged.push_back(message);
}

// The lines make one entry of `logged`, each ended by a line feed: "a" and "b" become "a\nb\n".
void fake_os_io::log_lines(LogType, int, const std::string&, const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    logged.push_back(joined);
}

// A missing file and an empty one give the same empty result, as read_bytes' return value is not
// passed on.
void fake_os_io::file_readall(const std::string& path, const std::shared_ptr<BinaryResult>& result) {
    io.post([path, result] {
        std::vector<uint8_t> bytes;
        read_bytes(path, bytes);
        result->on_result(std::move(bytes));
    });
}

// The file is the content followed by the 32 bytes of its SHA-256: a file of 40 bytes holds 8 of
// content. A file that is missing, too short or does not match its digest gives an empty result,
// and so does one with empty content.
void fake_os_io::file_readall_safely(const std::string& path, const std::shared_ptr<BinaryResult>& result) {
    io.post([path, result] {
        std::vector<uint8_t> bytes;
        read_bytes(path, bytes);
        if (bytes.size() > 32) {
            auto digest = sha256(bytes.data(), bytes.size() - 32);
            if (std::equal(digest.begin(), digest.end(), bytes.end() - 32)) {
                bytes.resize(bytes.size() - 32);
                result->on_result(std::move(bytes));
                return;
            }
        }
        result->on_result({});
    });
}

namespace {

// A safe file's content read forward from an open stream, digested as it goes.
class fake_safe_pieces : public piece_source {
public:
    // The stream must stand at the start of the content. The buffer is no larger than the content,
    // so small files take little memory; a content of 2500 bytes with pieces of 1000 comes as
    // 1000, 1000 and 500.
    fake_safe_pieces(std::ifstream& in, uint64_t content_size, size_t piece_size)
        : in_(in), left_(content_size), buffer_(static_cast<size_t>(std::min<uint64_t>(content_size, piece_size))) {}

    uint64_t left() const override { return left_; }

    // The piece points into buffer_ and is valid only until the next call. An empty piece means
    // the end or a failed read; left() tells them apart, being 0 only at the end.
    piece next() override {
        if (failed_ || left_ == 0) return {};
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size()));
        if (!in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(want))) {
            failed_ = true;
            return {};
        }
        digest_.add(buffer_.data(), want);
        left_ -= want;
        return {buffer_.data(), want};
    }

    bool digest_matches() {
        // A reader may have stopped early. The rest is read here because the digest must cover the
        // whole content and because the stored digest starts where the content ends.
        while (next().size != 0) {
        }
        std::array<uint8_t, 32> stored{};
        if (failed_ || !in_.read(reinterpret_cast<char*>(stored.data()), 32)) return false;
        return digest_.finish() == stored;
    }

private:
    std::ifstream& in_;
    uint64_t left_;
    std::vector<uint8_t> buffer_;
    sha256_stream digest_;
    bool failed_ = false;
};

}  // namespace

// The piece size is taken when the call is made, so a later change does not touch a read already
// queued.
void fake_os_io::file_read_safely_in_pieces(const std::string& path, const std::shared_ptr<PiecesResult>& result) {
    io.post([path, result, piece_size = safe_read_piece_size] {
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        const uintmax_t size = in ? fs::file_size(path, ec) : 0;
        // A size error is tested before the size, as file_size then returns the largest value
        // there is. The result object still gets on_pieces, with an empty source, before the
        // false.
        if (ec || size <= 32) {
            memory_piece_source nothing(nullptr, 0);
            result->on_pieces(nothing);
            return result->on_result(false);
        }
        fake_safe_pieces content(in, static_cast<uint64_t>(size) - 32, piece_size);
        // The pieces are handed over before the digest is known. What the receiver makes of them
        // may count only once on_result has said true.
        result->on_pieces(content);
        result->on_result(content.digest_matches());
    });
}

void fake_os_io::file_writeall(const std::string& path, std::vector<uint8_t> bytes,
                               const std::shared_ptr<BoolResult>& result) {
    io.post([path, bytes = std::move(bytes), result] { result->on_result(write_bytes(path, bytes.data(), bytes.size(), std::ios::trunc)); });
}

// Writes beside the target and renames at the end, so a failure at any step before that leaves the
// old file at `path` whole.
void fake_os_io::file_writeall_safely(const std::string& path, std::vector<uint8_t> bytes,
                                      const std::shared_ptr<BoolResult>& result) {
    io.post([path, bytes = std::move(bytes), result] {
        // The content, then its digest: the same bytes as safe_file_bytes,
        // without a second copy of a large content.
        const auto digest = sha256(bytes);
        const std::string bak = path + ".bak";
        if (!write_bytes(bak, bytes.data(), bytes.size(), std::ios::trunc) ||
            !write_bytes(bak, digest.data(), digest.size(), std::ios::app))
            return result->on_result(false);
        std::error_code ec;
        fs::rename(bak, path, ec);
        result->on_result(!ec);
    });
}

namespace {

// The side file's content and digest, as the desktop's safe-file writer
// makes them; the pieces handed over are counted.
class fake_safe_sink : public piece_sink {
public:
    explicit fake_safe_sink(std::ofstream& out) : out_(out) {}
    // Once the stream has failed, further pieces are neither written nor counted; finish then
    // reports false.
    void put(const uint8_t* data, size_t size) override {
        if (!out_) return;
        digest_.add(data, size);
        out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        ++pieces_;
        largest_ = std::max(largest_, size);
    }
    bool finish() {
        const auto digest = digest_.finish();
        out_.write(reinterpret_cast<const char*>(digest.data()), static_cast<std::streamsize>(digest.size()));
        out_.flush();
        return static_cast<bool>(out_);
    }
    size_t pieces_ = 0;
    size_t largest_ = 0;

private:
    std::ofstream& out_;
    sha256_stream digest_;
};

}  // namespace

void fake_os_io::file_write_safely_in_pieces(const std::string& path, std::function<void(piece_sink&)> write,
                                             const std::shared_ptr<BoolResult>& result) {
    io.post([this, path, write = std::move(write), result] {
        const std::string bak = path + ".bak";
        bool ok;
        {
            // The inner block closes the stream before the rename, since some systems, Windows
            // among them, refuse to rename a file that is still open.
            std::ofstream out(bak, std::ios::binary | std::ios::trunc);
            fake_safe_sink content(out);
            write(content);
            ok = content.finish();
            // Recorded even when the write failed, so a test can see how the content was cut up in
            // either case.
            last_safe_write_pieces = content.pieces_;
            largest_safe_write_piece = content.largest_;
        }
        if (!ok) return result->on_result(false);
        std::error_code ec;
        fs::rename(bak, path, ec);
        result->on_result(!ec);
    });
}

void fake_os_io::file_write_password(const std::string& key, const std::string& password,
                                     const std::shared_ptr<BoolResult>& result) {
    io.post([this, key, password, result] {
        if (!password_store_available) return result->on_result(false);
        // As in the real store, an empty password removes the entry.
        if (password.empty())
            passwords.erase(key);
        else
            passwords[key] = password;
        // Removals are recorded too, as the key, "=" and nothing after it. Writes refused by an
        // unavailable store are not.
        password_writes.push_back(key + "=" + password);
        result->on_result(true);
    });
}

// A stored entry comes first, then the whole content of xtra.bin in the data folder, whatever the
// key, then "". A key whose entry was removed therefore gets the file's content again while that
// file exists.
void fake_os_io::file_read_password(const std::string& key, const std::shared_ptr<StringResult>& result) {
    io.post([this, key, result] {
        if (!password_store_available) return result->on_result("");
        auto found = passwords.find(key);
        if (found != passwords.end()) return result->on_result(found->second);
        std::vector<uint8_t> legacy;
        if (read_bytes(data_dir_ + "/xtra.bin", legacy)) return result->on_result(std::string(legacy.begin(), legacy.end()));
        result->on_result("");
    });
}

void fake_os_io::file_size(const std::string& path, const std::shared_ptr<LongResult>& result) {
    io.post([path, result] {
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        result->on_result(ec ? 0 : static_cast<long>(size));
    });
}

// Returns false without keeping or calling the result object, so a caller must not wait for it.
bool fake_os_io::file_thumbnail(const std::string&, FileType, const std::shared_ptr<BinaryResult>&) { return false; }

void fake_os_io::copy_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) {
    io.post([src, dst, result] {
        bool ok = copy_one(src, dst);
        if (result) result->on_result(ok);
    });
}

void fake_os_io::make_path(const std::string& path, const std::shared_ptr<BoolResult>& result) {
    io.post([path, result] {
        std::error_code ec;
        fs::create_directories(path, ec);
        // Asks whether the folder is there now, because create_directories returns false for one
        // that already existed, which is a success here.
        result->on_result(fs::is_directory(path, ec));
    });
}

void fake_os_io::rename_file(const std::string& src, const std::string& dst, const std::shared_ptr<BoolResult>& result) {
    io.post([src, dst, result] {
        std::error_code ec;
        // As the desktop's rename: a file at dst is replaced, a folder is not.
        if (fs::is_directory(dst, ec)) return result->on_result(false);
        // rename sets `ec` anew, so the error left by is_directory for a dst that does not exist
        // does not count.
        fs::rename(src, dst, ec);
        result->on_result(!ec);
    });
}

// Never sleeps: the time asked for is noted in `waits`, and the pause ends at the next pump unless
// pauses are held.
void fake_os_io::wait(int ms, const std::shared_ptr<VoidResult>& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waits.push_back(ms);
        if (pauses_held_) return held_pauses_.push_back(result);
    }
    gui.post([result] { result->on_result(); });
}

// Turning this off affects new pauses only; those already held stay so until end_held_pauses.
void fake_os_io::hold_pauses(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    pauses_held_ = held;
}

size_t fake_os_io::end_held_pauses() {
    std::vector<std::shared_ptr<VoidResult>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended.swap(held_pauses_);
    }
    // Posted after the lock is released and in the order the pauses began.
    for (auto& result : ended) gui.post([result] { result->on_result(); });
    return ended.size();
}

// Folders are replaced by the files below them at any depth, in the order the file system gives;
// an empty folder adds nothing. Other paths are passed on unchanged, even when no such file
// exists.
void fake_os_io::file_expand_directories(const std::vector<std::string>& paths,
                                         const std::shared_ptr<StringsResult>& result) {
    io.post([paths, result] {
        std::vector<std::string> out;
        for (const auto& path : paths) {
            std::error_code ec;
            if (fs::is_directory(path, ec)) {
                for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
                     it.increment(ec))
                    if (!it->is_directory()) out.push_back(it->path().string());
            } else {
                out.push_back(path);
            }
        }
        result->on_result(std::move(out));
    });
}

// Sources and names are paired by index, and the shorter list sets the number of copies. The
// result lists the names that could not be written, so an empty list means success; one failure
// does not stop the rest.
void fake_os_io::file_copy_hierarchy(const std::string& dest_root, const std::vector<std::string>& relative_names,
                                     const std::vector<std::string>& sources,
                                     const std::shared_ptr<StringsResult>& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copy_hierarchy_calls.push_back({dest_root, relative_names, sources});
    }
    io.post([dest_root, relative_names, sources, result] {
        std::vector<std::string> unwritten;
        for (size_t i = 0; i < sources.size() && i < relative_names.size(); ++i) {
            const std::string dst = dest_root + "/" + relative_names[i];
            // An empty source stands for an empty file to be made at the destination.
            const bool written = sources[i].empty() ? copy_one_bytes({}, dst) : copy_one(sources[i], dst);
            if (!written) unwritten.push_back(relative_names[i]);
        }
        if (result) result->on_result(std::move(unwritten));
    });
}

void fake_os_io::file_clear_cache(const std::string& email, const std::string& snapshot_name,
                                  const std::shared_ptr<BoolResult>& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clear_cache_calls.push_back({email, snapshot_name});
    }
    io.post([this, email, snapshot_name, result] {
        bool ok = true;
        std::error_code ec;
        // fs::remove also returns false for a file that was not there, so the final result is true
        // only if config.bin and the snapshot file both existed and were removed.
        ok &= fs::remove(data_dir_ + "/config.bin", ec);
        ok &= fs::remove(data_dir_ + "/" + snapshot_name + ".bin", ec);
        const std::string content = data_dir_ + "/cache/content";
        if (fs::is_directory(content, ec)) {
            // The paths are gathered before anything is removed, because what an iterator shows of
            // a folder that changes under it is not specified. The folders themselves stay.
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(content, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (!it->is_directory()) files.push_back(it->path());
            for (const auto& file : files) ok &= fs::remove(file, ec);
        }
        if (password_store_available) passwords.erase(email);
        result->on_result(ok);
    });
}

// Builds what file_readall_safely accepts: 5 bytes of content give a file of 37. Tests use it to
// lay out safe files in advance.
std::vector<uint8_t> safe_file_bytes(const std::vector<uint8_t>& content) {
    auto out = content;
    auto digest = sha256(content);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    read_bytes(path, bytes);
    return bytes;
}

// Writes at once, not through the io queue, and makes the folders above the file first.
void write_file(const std::string& path, const std::string& content) {
    std::error_code ec;
    auto parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    write_bytes(path, reinterpret_cast<const uint8_t*>(content.data()), content.size(), std::ios::trunc);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// An unreadable file gives "", which no digest can be.
void fake_os_io::file_md5(const std::string& path, const std::shared_ptr<StringResult>& result) {
    auto digest = [path, result] {
        std::vector<uint8_t> bytes;
        if (!read_bytes(path, bytes)) return result->on_result("");
        result->on_result(md5_hex_of(std::string(bytes.begin(), bytes.end())));
    };
    post_digest(std::move(digest));
}

// The digest is that of the bytes read from src, which are also the ones written; dst is not read
// back. On failure dst is removed, so that no partly written copy stays under that name.
void fake_os_io::copy_file_digested(const std::string& src, const std::string& dst,
                                    const std::shared_ptr<StringResult>& result) {
    post_digest([src, dst, result] {
        std::vector<uint8_t> bytes;
        if (!read_bytes(src, bytes) || !copy_one_bytes(bytes, dst)) {
            std::error_code ec;
            fs::remove(dst, ec);
            return result->on_result("");
        }
        result->on_result(md5_hex_of(std::string(bytes.begin(), bytes.end())));
    });
}

// Held digests have not touched a file yet: the reading, and for copy_file_digested the copying,
// happens only after end_held_digests has posted them and io is pumped.
void fake_os_io::post_digest(std::function<void()> digest) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (digests_held_) return held_digests_.push_back(std::move(digest));
    }
    io.post(std::move(digest));
}

void fake_os_io::hold_digests(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    digests_held_ = held;
}

size_t fake_os_io::end_held_digests() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(held_digests_);
    }
    for (auto& digest : taken) io.post(std::move(digest));
    // Moving the functions out leaves the vector's length as it was, so this is still the number
    // posted.
    return taken.size();
}

// False for a file that was not there as well as for one that could not be removed.
void fake_os_io::remove_file(const std::string& path, const std::shared_ptr<BoolResult>& result) {
    io.post([path, result] {
        std::error_code ec;
        result->on_result(fs::remove(path, ec));
    });
}

}  // namespace qv::test
