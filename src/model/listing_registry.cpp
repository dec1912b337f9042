/*
 * Keeps, per folder, how to repeat its last failed listing, and hands it out once.
 */
#include "model/listing_registry.h"

#include <utility>

namespace qv {

void listing_registry::failed(int folder, uint64_t epoch, list_again again) {
    failed_[folder] = {epoch, std::move(again)};
}

listing_registry::list_again listing_registry::take_failure(int folder, uint64_t epoch) {
    auto failed = failed_.find(folder);
    if (failed == failed_.end()) return nullptr;
    auto [failed_epoch, again] = std::move(failed->second);
    // Erased before the epoch check, so an entry from a replaced tree goes too.
    failed_.erase(failed);
    if (failed_epoch != epoch) return nullptr;
    return again;
}

}  // namespace qv
