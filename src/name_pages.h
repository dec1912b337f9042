// Where a text_map keeps its names: pages of name_page::capacity consecutive
// ids, each page its names end to end. A full page never changes, so the
// table and every name_list taken from it share the same full pages: the
// names of a table and of all its lists are held about once between them,
// however many lists were taken and names added since. The table fills its
// last page alone: a list holds a copy of it (see text_map::share).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "packed_array.h"

namespace qv {

struct name_page {
    static constexpr int shift = 10;
    static constexpr int capacity = 1 << shift;

    std::vector<char> bytes;
    packed_array64 ends;  // end offset in bytes of each name

    std::string_view name(int k) const {
        const auto begin = static_cast<size_t>(k == 0 ? 0 : ends.get(k - 1));
        return std::string_view(bytes.data() + begin, static_cast<size_t>(ends.get(k)) - begin);
    }
    size_t memory_bytes() const { return sizeof(name_page) + bytes.capacity() + ends.memory_bytes(); }
};

using name_pages = std::vector<std::shared_ptr<name_page>>;

// The name with the given id; the caller passes a valid id.
inline std::string_view name_in(const name_pages& pages, int id) {
    return pages[static_cast<size_t>(id >> name_page::shift)]->name(id & (name_page::capacity - 1));
}

// The names of a text_map as they were when it was shared (text_map::share):
// ids 0 .. size() - 1, read in place from the table's pages. A list never
// changes: any thread may read it and let it go.
class name_list {
public:
    name_list() = default;
    name_list(std::shared_ptr<const name_pages> pages, int size, size_t name_bytes)
        : pages_(std::move(pages)), size_(size), name_bytes_(name_bytes) {}

    // The name with the given id; the caller passes a valid id.
    std::string_view name(int id) const { return name_in(*pages_, id); }
    int size() const { return size_; }
    // The names' own bytes, end to end.
    size_t name_bytes() const { return name_bytes_; }

    // The bytes this list holds that `counted` does not name yet, whose
    // pieces it then names: summed over several lists (or rows), what they
    // hold between them, every shared page counted once.
    size_t memory_bytes(std::unordered_set<const void*>& counted) const {
        size_t bytes = counted.insert(this).second ? sizeof(name_list) : 0;
        if (!pages_) return bytes;
        if (counted.insert(pages_.get()).second)
            bytes += sizeof(name_pages) + pages_->capacity() * sizeof(name_pages::value_type);
        for (const auto& page : *pages_)
            if (counted.insert(page.get()).second) bytes += page->memory_bytes();
        return bytes;
    }

private:
    std::shared_ptr<const name_pages> pages_;  // null while there are no names
    int size_ = 0;
    size_t name_bytes_ = 0;
};

}  // namespace qv
