// What the model keeps of its listings between them: the page size and the
// retry pause they are run with, whether the sign-in's listing is still to
// come, and the folders whose last listing failed with how to list each
// again (opening one does). The listings themselves (folder_refresh,
// sign_in_listing, listing_pages) keep their own state while they run.
//
// Threads: model thread only, like the model that holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace qv {

class model_context;

class listing_registry {
public:
    // Entries asked for per page; 0 sends no limit (see model.h).
    int page_limit() const { return page_limit_; }
    void set_page_limit(int limit) { page_limit_ = limit; }
    // The pause before a failed page's first retry, in milliseconds.
    int retry_pause_ms() const { return retry_pause_ms_; }
    void set_retry_pause_ms(int ms) { retry_pause_ms_ = ms; }

    // True while the sign-in's listing of the tree of `epoch` is still to
    // come: never once the tree was replaced or dropped.
    bool sign_in_due(uint64_t epoch) const { return sign_in_due_ && due_epoch_ == epoch; }
    // Written by the sign-in's listing alone.
    void set_sign_in_due(uint64_t epoch, bool due) {
        due_epoch_ = epoch;
        sign_in_due_ = due;
    }

    // Lists a folder again, as its listing that failed did.
    using list_again = std::function<void(model_context)>;
    // The folder's listing failed in the tree of `epoch`.
    void failed(int folder, uint64_t epoch, list_again again);
    void succeeded(int folder) { failed_.erase(folder); }
    // How to list the folder again when its last listing failed in the tree
    // of `epoch`, forgotten as it is handed back; empty otherwise.
    list_again take_failure(int folder, uint64_t epoch);
    // Forgets every failure (sign-out).
    void forget_failures() { failed_.clear(); }

private:
    int page_limit_ = 0;
    int retry_pause_ms_ = 1000;
    bool sign_in_due_ = false;
    uint64_t due_epoch_ = 0;
    std::unordered_map<int, std::pair<uint64_t, list_again>> failed_;
};

}  // namespace qv
