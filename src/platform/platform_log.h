// The in-memory log of the platform and its mirror, the file "error.log" in
// the data directory.
//
// Thread-safe: entries come from every thread, the file completions from the
// IO thread. One mutex guards the switch, the text and the file state, and is
// never held while the OsIo is called, so an OsIo that answers at once cannot
// deadlock it. At most one read or write of the file is in flight; a change
// made meanwhile is written by the one follow-up write that its completion
// starts, so the file always ends equal to the text once the last write has
// succeeded. Completions hold the log weakly and do nothing once it is gone.
//
// The log keeps its newest kept_bytes: the oldest whole entries are dropped
// first (an old file's text counts as one entry per blank-line-ended piece),
// so that a long session with logging on stays bounded in memory and on disk.
// Each file write copies the text once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os_io.h"

namespace qv {

class platform_log {
public:
    static constexpr size_t kept_bytes = 8 * 1024 * 1024;

    // Writes go to directory + "/error.log". Logging starts switched on or
    // off as given, with an empty text; the file is not read then.
    static std::shared_ptr<platform_log> create(const std::string& directory, const std::shared_ptr<OsIo>& os_io,
                                                bool enabled);

    bool enabled() const;

    // Off to on: the old file's text is read and put in front of the entries
    // made since. On to off: the text is dropped and the file emptied. Asking
    // for the state it is already in changes nothing.
    void set_enabled(bool enabled);

    // A copy of the whole text.
    std::string text() const;

    // Appends when logging is on and writes the file; false when it is off.
    bool append(std::string entry);

    std::string file_path() const { return directory_ + "/error.log"; }

    platform_log(const std::string& directory, const std::shared_ptr<OsIo>& os_io, bool enabled);

private:
    // What to start on the IO queue once the mutex is released.
    struct io_step {
        enum { none, read, write } kind = none;
        std::vector<uint8_t> bytes;
    };

    io_step next_io_step();  // caller holds mutex_
    void start(io_step step);
    void on_written();
    void on_read(std::string file_text);
    void changed() { ++version_; }  // caller holds mutex_
    // The entries below hold mutex_.
    void push_back(std::string entry);
    void put_in_front(const std::string& old_text);
    void drop_oldest_beyond_the_bound();
    void clear_text();
    bool text_equals(const std::string& other) const;

    const std::string directory_;
    const std::shared_ptr<OsIo> os_io_;
    std::weak_ptr<platform_log> self_;

    mutable std::mutex mutex_;
    bool enabled_;
    std::deque<std::string> entries_;  // oldest first; together the text
    size_t text_size_ = 0;
    bool io_busy_ = false;      // a read or write of the file is in flight
    bool reading_ = false;      // ... and it is the read
    bool read_wanted_ = false;  // switched on: read the file before any write
    bool discard_read_ = false;  // switched off while reading: the file counts as emptied
    bool file_taken_over_ = false;  // read or emptied once: it holds only what this log wrote
    uint64_t version_ = 0;      // counts changes of text_
    uint64_t attempted_ = 0;    // the version last written, or known to be in the file
};

}  // namespace qv
