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
            text_.clear();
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
    return text_;
}

bool platform_log::append(const std::string& entry) {
    io_step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!enabled_) return false;
        text_ += entry;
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
        step.kind = io_step::write;
        step.text = text_;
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
    case io_step::write: {
        std::vector<uint8_t> bytes(step.text.begin(), step.text.end());
        os_io_->file_writeall(file_path(), bytes, std::make_shared<lambda_bool_result>([weak](bool) {
                                  if (auto log = weak.lock()) log->on_written();
                              }));
        return;
    }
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
            text_.insert(0, file_text);
            changed();
        }
        discard_read_ = false;
        // Now the file's content is known: write only when the text differs.
        if (text_ == file_text)
            attempted_ = version_;
        else if (attempted_ == version_)
            changed();
        step = next_io_step();
    }
    start(std::move(step));
}

}  // namespace qv
