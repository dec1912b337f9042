// The map from a segment key (parent id and name id) to a folder or file id
// that the directory keeps for lookups by name.
//
// Open addressing without wrap-around: every entry sits at or after its home
// slot, and entries are kept ordered by (home slot, key). The layout is then
// a function of the set of keys alone, whatever the order of insertion, so a
// snapshot that lists the entries in slot order reads back into the same
// order and writes the same bytes again. Twelve bytes a slot.
//
// Ids are non-negative; -1 marks an empty slot and is what find() returns for
// an absent key. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class id_map {
public:
    int32_t find(uint64_t key) const;
    // Maps key to id, replacing the id the key had.
    void set(uint64_t key, int32_t id);
    // Makes room for count entries without growing on the way.
    void reserve(size_t count);
    void clear();
    size_t size() const { return count_; }
    size_t memory_bytes() const { return keys_.capacity() * sizeof(uint64_t) + ids_.capacity() * sizeof(int32_t); }

    // Calls f(key, id) for every entry in slot order.
    template <typename F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < ids_.size(); ++i)
            if (ids_[i] >= 0) f(keys_[i], ids_[i]);
    }

private:
    size_t home(uint64_t key) const;
    void rehash(size_t capacity);
    void insert_new(uint64_t key, int32_t id);

    std::vector<uint64_t> keys_;
    std::vector<int32_t> ids_;
    size_t capacity_ = 0;  // home slots; ids_ holds a few more for the runs at the end
    size_t count_ = 0;
};

}  // namespace qv
