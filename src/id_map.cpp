/*
 * Keeps an ordered open-addressing table in two parallel arrays, one of keys and one of ids.
 * Lookups and inserts walk forward from a key's home slot and stop at the first entry ordered
 * after it. set() grows the table before it inserts, and rehash() rebuilds it through
 * insert_new(), which leaves the count to set().
 */
#include "id_map.h"

#include <utility>

namespace qv {
namespace {

constexpr size_t spare_slots = 16;
constexpr size_t first_capacity = 8;

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// The capacity is a function of the entry count alone (the same steps are
// taken however the table was filled), which keeps the layout reproducible.
size_t capacity_for(size_t count) {
    // Grows by half until at most four fifths of the home slots are used: 6 entries fit in 8 (30
    // <= 32), 7 need 12, and 10 need 18.
    size_t capacity = first_capacity;
    while (count * 5 > capacity * 4) capacity += capacity / 2;
    return capacity;
}

}  // namespace

size_t id_map::home(uint64_t key) const {
    // The high 64 bits of hash times capacity scale the hash to 0..capacity_ - 1, so the capacity
    // need not be a power of two.
    return static_cast<size_t>((static_cast<unsigned __int128>(mix(key)) * capacity_) >> 64);
}

int32_t id_map::find(uint64_t key) const {
    if (capacity_ == 0) return -1;
    size_t h = home(key);
    for (size_t i = h; i < ids_.size(); ++i) {
        if (ids_[i] < 0) return -1;
        if (keys_[i] == key) return ids_[i];
        size_t hi = home(keys_[i]);
        // An entry ordered after the key proves the key absent, so a miss need not reach an empty
        // slot.
        if (hi > h || (hi == h && keys_[i] > key)) return -1;
    }
    return -1;
}

void id_map::set(uint64_t key, int32_t id) {
    if (capacity_ != 0) {
        size_t h = home(key);
        for (size_t i = h; i < ids_.size() && ids_[i] >= 0; ++i) {
            if (keys_[i] == key) {
                ids_[i] = id;
                return;
            }
            size_t hi = home(keys_[i]);
            if (hi > h || (hi == h && keys_[i] > key)) break;
        }
    }
    if (capacity_for(count_ + 1) > capacity_) rehash(capacity_for(count_ + 1));
    insert_new(key, id);
    ++count_;
}

// Places a key known to be absent, shifting the ordered run after it.
void id_map::insert_new(uint64_t key, int32_t id) {
    size_t h = home(key);
    size_t i = h;
    while (i < ids_.size() && ids_[i] >= 0) {
        size_t hi = home(keys_[i]);
        if (hi > h || (hi == h && keys_[i] > key)) break;
        ++i;
    }
    size_t end = i;
    while (end < ids_.size() && ids_[end] >= 0) ++end;
    // The run touches the end of the arrays. They grow instead of wrapping, and capacity_ stays,
    // so no home slot moves.
    if (end == ids_.size()) {
        keys_.resize(keys_.size() + spare_slots, 0);
        ids_.resize(ids_.size() + spare_slots, -1);
    }
    for (size_t j = end; j > i; --j) {
        keys_[j] = keys_[j - 1];
        ids_[j] = ids_[j - 1];
    }
    keys_[i] = key;
    ids_[i] = id;
}

void id_map::rehash(size_t capacity) {
    std::vector<uint64_t> old_keys = std::move(keys_);
    std::vector<int32_t> old_ids = std::move(ids_);
    // Set before the inserts, since home() scales by it.
    capacity_ = capacity;
    keys_.assign(capacity + spare_slots, 0);
    ids_.assign(capacity + spare_slots, -1);
    for (size_t i = 0; i < old_ids.size(); ++i)
        if (old_ids[i] >= 0) insert_new(old_keys[i], old_ids[i]);
}

void id_map::reserve(size_t count) {
    size_t capacity = capacity_for(count);
    if (capacity > capacity_) rehash(capacity);
}

void id_map::clear() {
    keys_.clear();
    ids_.clear();
    keys_.shrink_to_fit();
    ids_.shrink_to_fit();
    capacity_ = 0;
    count_ = 0;
}

}  // namespace qv
