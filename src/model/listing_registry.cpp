#include "model/listing_registry.h"

#include <utility>

namespace qv {

void listing_registry::failed(int folder, uint64_t epoch, std::shared_ptr<sign_in_listing> sign_in) {
    failed_[folder] = {epoch, std::move(sign_in)};
}

std::optional<std::shared_ptr<sign_in_listing>> listing_registry::take_failure(int folder, uint64_t epoch) {
    auto failed = failed_.find(folder);
    if (failed == failed_.end()) return std::nullopt;
    auto [failed_epoch, sign_in] = std::move(failed->second);
    failed_.erase(failed);
    if (failed_epoch != epoch) return std::nullopt;
    return sign_in;
}

}  // namespace qv
