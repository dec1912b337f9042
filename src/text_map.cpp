#include "text_map.h"

#include <algorithm>
#include <climits>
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
    append(name);
    ++mapped_;
    if (slots_.size() < capacity_for(static_cast<size_t>(mapped_))) {
        rehash(capacity_for(static_cast<size_t>(mapped_)));
    } else {
        slots_[i] = {id, hash};
    }
    return id;
}

// A page of names is only ever changed here, as the table's last one: a
// list took a copy of it, never the page itself.
name_page& text_map::page_to_append() {
    if (!pages_.empty() && pages_.back()->ends.size() < name_page::capacity) return *pages_.back();
    auto page = std::make_shared<name_page>();
    // Pages of one tree hold names of about the same lengths.
    if (!pages_.empty()) page->bytes.reserve(pages_.back()->bytes.size());
    pages_.push_back(std::move(page));
    return *pages_.back();
}

void text_map::append(std::string_view name) {
    name_page& page = page_to_append();
    page.bytes.insert(page.bytes.end(), name.begin(), name.end());
    page.ends.push_back(static_cast<int64_t>(page.bytes.size()));
    if (page.ends.size() == name_page::capacity) {
        page.bytes.shrink_to_fit();
        page.ends.shrink_to_fit();
    }
    ++size_;
    name_bytes_ += name.size();
    shared_.reset();
}

// The full pages are shared as they are; the last one, which the table
// goes on filling, as a copy of its names so far.
std::shared_ptr<const name_list> text_map::share() const {
    if (shared_) return shared_;
    auto pages = std::make_shared<name_pages>(pages_);
    if (!pages->empty() && pages->back()->ends.size() < name_page::capacity)
        pages->back() = std::make_shared<name_page>(*pages->back());
    shared_ = std::make_shared<const name_list>(std::move(pages), size_, name_bytes_);
    return shared_;
}

bool text_map::replace_names(uint64_t count, const std::function<bool(std::string& name)>& next) {
    *this = text_map();
    if (count > static_cast<uint64_t>(INT_MAX)) return false;
    std::string name;
    for (uint64_t i = 0; i < count; ++i) {
        if (!next(name)) {
            *this = text_map();
            return false;
        }
        append(name);
    }
    // The table is about to be searched anyway; building the map now is also
    // how a name listed twice is found.
    slots_.assign(capacity_for(static_cast<size_t>(size_)), slot{-1, 0});
    for (; mapped_ < size(); ++mapped_) {
        uint32_t hash = static_cast<uint32_t>(hash_of(this->name(mapped_)));
        size_t i = slot_of(this->name(mapped_), hash);
        if (slots_[i].id >= 0) {
            *this = text_map();
            return false;
        }
        slots_[i] = {mapped_, hash};
    }
    return true;
}

bool text_map::replace_names(std::vector<char> bytes, const std::vector<uint64_t>& lengths) {
    size_t at = 0;
    size_t k = 0;
    return replace_names(lengths.size(), [&](std::string& name) {
        const uint64_t length = lengths[k++];
        if (length > bytes.size() - at) return false;
        name.assign(bytes.data() + at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
        return true;
    });
}

std::string text_map::bytes() const {
    std::string all;
    all.reserve(name_bytes_);
    for (int id = 0; id < size_; ++id) all += name(id);
    return all;
}

size_t text_map::memory_bytes() const {
    size_t bytes = slots_.capacity() * sizeof(slot) + pages_.capacity() * sizeof(name_pages::value_type);
    for (const auto& page : pages_) bytes += page->memory_bytes();
    return bytes;
}

}  // namespace qv
