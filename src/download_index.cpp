#include "download_index.h"

namespace qv {

namespace {

constexpr size_t min_slots = 16;

// At most three quarters full: runs stay short, and a slot costs four bytes.
bool crowded(size_t count, size_t slots) { return 4 * count > 3 * slots; }

size_t slots_for(size_t count) {
    size_t slots = min_slots;
    while (crowded(count, slots)) slots *= 2;
    return slots;
}

}  // namespace

void download_index::start(size_t expected) {
    slots_.assign(slots_for(expected), -1);
    count_ = 0;
    built_ = true;
}

void download_index::clear() {
    slots_ = std::vector<int32_t>();
    count_ = 0;
    built_ = false;
}

size_t download_index::home(const content_hash& hash) const {
    // The halves of an MD5 are spread already; the multiply folds both into
    // the high bits, which the shift keeps.
    const uint64_t mixed = (hash.first ^ (hash.second * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
    return static_cast<size_t>(mixed >> 32) & (slots_.size() - 1);
}

void download_index::place(int32_t file, const hash_column& hashes) {
    size_t slot = home(hashes[static_cast<size_t>(file)]);
    while (slots_[slot] >= 0) slot = next(slot);
    slots_[slot] = file;
}

void download_index::grow(const hash_column& hashes) {
    std::vector<int32_t> old = std::move(slots_);
    slots_.assign(old.size() * 2, -1);
    for (int32_t file : old)
        if (file >= 0) place(file, hashes);
}

void download_index::insert(int file, const hash_column& hashes) {
    if (slots_.empty()) slots_.assign(min_slots, -1);
    if (crowded(count_ + 1, slots_.size())) grow(hashes);
    place(static_cast<int32_t>(file), hashes);
    ++count_;
}

void download_index::erase(int file, const hash_column& hashes) {
    if (count_ == 0) return;
    size_t hole = home(hashes[static_cast<size_t>(file)]);
    while (slots_[hole] != file) {
        if (slots_[hole] < 0) return;  // not held
        hole = next(hole);
    }
    // Backward shift: every later id of the run whose home is not between
    // the hole and itself moves into the hole, so no run has a gap.
    for (size_t at = next(hole);; at = next(at)) {
        const int32_t moving = slots_[at];
        if (moving < 0) break;
        const size_t own = home(hashes[static_cast<size_t>(moving)]);
        const bool stays = hole <= at ? (hole < own && own <= at) : (hole < own || own <= at);
        if (stays) continue;
        slots_[hole] = moving;
        hole = at;
    }
    slots_[hole] = -1;
    --count_;
}

}  // namespace qv
