#include "text_map.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "tree_assert.h"

namespace qv {
namespace {

uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

// Slots grow by half and stay at most 85% full: a slot costs 8 bytes, so a
// doubling table would cost more than the names' own offsets and columns.
size_t capacity_for(size_t count) {
    size_t capacity = 16;
    while (count * 20 > capacity * 17) capacity += capacity / 2;
    return capacity;
}

size_t slot_home(uint32_t hash, size_t capacity) {
    return static_cast<size_t>((static_cast<uint64_t>(hash) * capacity) >> 32);
}

}  // namespace

size_t text_map::slot_of(std::string_view name, uint32_t hash) const {
    // Returns the slot holding name, or the empty slot where it would go.
    const size_t capacity = slots_.size();
    size_t i = slot_home(hash, capacity);
    while (true) {
        const slot& s = slots_[i];
        if (s.id < 0 || (s.hash == hash && this->name(s.id) == name)) return i;
        if (++i == capacity) i = 0;
    }
}

void text_map::insert_into_map(int id, uint32_t hash) const {
    size_t i = slot_of(name(id), hash);
    QV_TREE_ASSERT(slots_[i].id < 0, "build_map", "src/text_map");
    slots_[i] = {id, hash};
}

void text_map::rehash(size_t capacity) const {
    // The slots are made again from the names: the old ones go first, so the
    // two tables are never held at once.
    std::vector<slot>().swap(slots_);
    slots_.assign(capacity, slot{-1, 0});
    for (int id = 0; id < mapped_; ++id) insert_into_map(id, static_cast<uint32_t>(hash_of(name(id))));
}

void text_map::build_map() const {
    int count = size();
    if (mapped_ == count && !slots_.empty()) return;
    QV_TREE_ASSERT(mapped_ <= count, "build_map", "src/text_map");
    if (slots_.size() < capacity_for(static_cast<size_t>(count))) rehash(capacity_for(static_cast<size_t>(count)));
    for (; mapped_ < count; ++mapped_) insert_into_map(mapped_, static_cast<uint32_t>(hash_of(name(mapped_))));
}

int text_map::find(std::string_view name) const {
    build_map();
    size_t i = slot_of(name, static_cast<uint32_t>(hash_of(name)));
    return slots_[i].id;
}

int text_map::intern(std::string_view name) {
    build_map();
    uint32_t hash = static_cast<uint32_t>(hash_of(name));
    size_t i = slot_of(name, hash);
    if (slots_[i].id >= 0) return slots_[i].id;
    int id = size();
    if (bytes_.size() + name.size() > bytes_.capacity())
        bytes_.reserve(std::max(bytes_.size() + name.size(), bytes_.capacity() + bytes_.capacity() / 4));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    ends_.push_back(static_cast<int64_t>(bytes_.size()));
    ++mapped_;
    if (slots_.size() < capacity_for(static_cast<size_t>(mapped_))) {
        rehash(capacity_for(static_cast<size_t>(mapped_)));
    } else {
        slots_[i] = {id, hash};
    }
    return id;
}

bool text_map::replace_names(std::vector<char> bytes, const std::vector<uint64_t>& lengths) {
    bytes_ = std::move(bytes);
    ends_ = packed_array64();
    ends_.reserve(static_cast<int64_t>(bytes_.size() > 0 ? bytes_.size() : 1), static_cast<int>(lengths.size()));
    uint64_t end = 0;
    for (uint64_t length : lengths) {
        end += length;
        ends_.push_back(static_cast<int64_t>(end));
    }
    slots_.clear();
    mapped_ = 0;
    // The table is about to be searched anyway; building the map now is also
    // how a name listed twice is found.
    slots_.assign(capacity_for(lengths.size()), slot{-1, 0});
    for (; mapped_ < size(); ++mapped_) {
        uint32_t hash = static_cast<uint32_t>(hash_of(name(mapped_)));
        size_t i = slot_of(name(mapped_), hash);
        if (slots_[i].id >= 0) {
            *this = text_map();
            return false;
        }
        slots_[i] = {mapped_, hash};
    }
    return true;
}

size_t text_map::memory_bytes() const {
    return bytes_.capacity() + ends_.memory_bytes() + slots_.capacity() * sizeof(slot);
}

}  // namespace qv
