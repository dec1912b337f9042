// What the model keeps of its listings between them: the page size and the
// retry pause they are run with, whether the sign-in's listing is still to
// come, and the folders whose last listing failed (so that opening one lists
// it again). The listings themselves (folder_refresh, listing_pages) keep
// their own state while they run.
//
// Threads: model thread only, like the model that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace qv {

class sign_in_listing;

class listing_registry {
public:
    // Entries asked for per page; 0 sends no limit (see model.h).
    int page_limit() const { return page_limit_; }
    void set_page_limit(int limit) { page_limit_ = limit; }
    // The pause before a failed page's first retry, in milliseconds.
    int retry_pause_ms() const { return retry_pause_ms_; }
    void set_retry_pause_ms(int ms) { retry_pause_ms_ = ms; }

    bool sign_in_due() const { return sign_in_due_; }
    void set_sign_in_due(bool due) { sign_in_due_ = due; }

    // The folder's listing failed in the tree of `epoch`; `sign_in` is the
    // sign-in's listing when it was that one (null otherwise).
    void failed(int folder, uint64_t epoch, std::shared_ptr<sign_in_listing> sign_in);
    void succeeded(int folder) { failed_.erase(folder); }
    // The failure of the folder's last listing, forgotten as it is handed
    // back: nothing when it did not fail or failed in another tree; else the
    // sign-in's listing it was (null for any other listing).
    std::optional<std::shared_ptr<sign_in_listing>> take_failure(int folder, uint64_t epoch);
    // Forgets every failure (sign-out).
    void forget_failures() { failed_.clear(); }

private:
    int page_limit_ = 0;
    int retry_pause_ms_ = 1000;
    bool sign_in_due_ = false;
    std::unordered_map<int, std::pair<uint64_t, std::shared_ptr<sign_in_listing>>> failed_;
};

}  // namespace qv
