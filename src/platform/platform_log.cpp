#include "platform/platform_log.h"

#include <utility>
#include <vector>

namespace qv {

std::shared_ptr<platform_log> platform_log::create(const std::string& directory, const std::shared_ptr<OsIo>& os_io,
                                                   bool enabled) {
    auto log = std::make_shared<platform_log>(directory, os_io, enabled);
    log->self_ = log;
    return log;
}

platform_log::platform_log(const std::string& directory, const std::shared_ptr<OsIo>& os_io, bool enabled)
    : directory_(directory), os_io_(os_io), enabled_(enabled) {}

bool platform_log::enabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

void platform_log::set_enabled(bool enabled) {
    io_step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (enabled == enabled_) return;
        enabled_ = enabled;
        if (enabled) {
            // Once read or emptied, the file holds nothing the text lacks.
            read_wanted_ = !file_taken_over_;
        } else {
            clear_text();
            read_wanted_ = false;
            discard_read_ = reading_;
            file_taken_over_ = true;
            changed();
        }
        step = next_io_step();
    }
    start(std::move(step));
}

std::string platform_log::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    text.reserve(text_size_);
    for (const std::string& entry : entries_) text += entry;
    return text;
}

bool platform_log::append(std::string entry) {
    io_step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!enabled_) return false;
        push_back(std::move(entry));
        changed();
        step = next_io_step();
    }
    start(std::move(step));
    return true;
}

platform_log::io_step platform_log::next_io_step() {
    io_step step;
    if (io_busy_) return step;  // its completion looks again
    if (read_wanted_) {
        // The read goes first: a write before it would overwrite the old file.
        read_wanted_ = false;
        reading_ = true;
        step.kind = io_step::read;
    } else if (version_ != attempted_) {
        // The one copy of the text a write makes: the bytes are moved on from here.
        step.kind = io_step::write;
        step.bytes.reserve(text_size_);
        for (const std::string& entry : entries_) step.bytes.insert(step.bytes.end(), entry.begin(), entry.end());
        attempted_ = version_;
    } else {
        return step;
    }
    io_busy_ = true;
    return step;
}

void platform_log::start(io_step step) {
    std::weak_ptr<platform_log> weak = self_;
    switch (step.kind) {
    case io_step::none:
        return;
    case io_step::read:
        os_io_->file_readall(file_path(), std::make_shared<lambda_binary_result>([weak](std::vector<uint8_t> bytes) {
                                 if (auto log = weak.lock()) log->on_read(std::string(bytes.begin(), bytes.end()));
                             }));
        return;
    case io_step::write:
        os_io_->file_writeall(file_path(), std::move(step.bytes), std::make_shared<lambda_bool_result>([weak](bool) {
                                  if (auto log = weak.lock()) log->on_written();
                              }));
        return;
    }
}

// Success or not, a change made while the write was in flight gets a write of
// its own; a failed write with nothing new is left for the next entry.
void platform_log::on_written() {
    io_step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        io_busy_ = false;
        step = next_io_step();
    }
    start(std::move(step));
}

void platform_log::on_read(std::string file_text) {
    io_step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        io_busy_ = false;
        reading_ = false;
        file_taken_over_ = true;
        if (enabled_ && !discard_read_ && !file_text.empty()) {
            put_in_front(file_text);
            changed();
        }
        discard_read_ = false;
        // Now the file's content is known: write only when the text differs.
        if (text_equals(file_text))
            attempted_ = version_;
        else if (attempted_ == version_)
            changed();
        step = next_io_step();
    }
    start(std::move(step));
}

void platform_log::push_back(std::string entry) {
    text_size_ += entry.size();
    entries_.push_back(std::move(entry));
    drop_oldest_beyond_the_bound();
}

// The old file's entries cannot be told apart exactly; a piece ending in a
// blank line is the closest, and lets the oldest of them go a little at a time.
void platform_log::put_in_front(const std::string& old_text) {
    std::vector<std::string> pieces;
    for (size_t begin = 0; begin < old_text.size();) {
        size_t end = old_text.find("\n\n", begin);
        end = end == std::string::npos ? old_text.size() : end + 2;
        pieces.push_back(old_text.substr(begin, end - begin));
        begin = end;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        text_size_ += it->size();
        entries_.push_front(std::move(*it));
    }
    drop_oldest_beyond_the_bound();
}

void platform_log::drop_oldest_beyond_the_bound() {
    while (text_size_ > kept_bytes && entries_.size() > 1) {
        text_size_ -= entries_.front().size();
        entries_.pop_front();
    }
    if (text_size_ > kept_bytes) {
        // One entry larger than the bound keeps its newest part.
        entries_.front().erase(0, text_size_ - kept_bytes);
        text_size_ = kept_bytes;
    }
}

void platform_log::clear_text() {
    entries_.clear();
    text_size_ = 0;
}

bool platform_log::text_equals(const std::string& other) const {
    if (text_size_ != other.size()) return false;
    size_t at = 0;
    for (const std::string& entry : entries_) {
        if (other.compare(at, entry.size(), entry) != 0) return false;
        at += entry.size();
    }
    return true;
}

}  // namespace qv
