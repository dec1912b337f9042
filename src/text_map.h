// The name table of the directory: every folder or file name is stored once
// and handed a dense id, in order of first appearance. Ids never change and a
// name is never removed.
//
// The names live end to end in one byte buffer with bit-packed end offsets;
// the lookup map from name to id is derived data (an open-addressing table of
// ids) built lazily by build_map() and never stored. name() returns a view
// into the buffer that stays valid until the next intern() or replace_names().
//
// find() builds the map, so even lookups change the table: no two threads may
// use one table at once.
// name(), size() and bytes() read the names only, never the map: a frozen
// table (a snapshot being written) may be read that way on another thread
// while its owner's thread looks names up in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packed_array.h"

namespace qv {

class text_map {
public:
    // The id of name, appended when it is new.
    int intern(std::string_view name);
    // The id of name, or -1; adds nothing.
    int find(std::string_view name) const;
    // The name with the given id; the caller passes a valid id.
    std::string_view name(int id) const {
        uint64_t begin = id == 0 ? 0 : static_cast<uint64_t>(ends_.get(id - 1));
        uint64_t end = static_cast<uint64_t>(ends_.get(id));
        return std::string_view(bytes_.data() + begin, static_cast<size_t>(end - begin));
    }
    int size() const { return ends_.size(); }
    // Brings the lookup map up to date with the names.
    void build_map() const;

    // Replaces every name (a snapshot being read); false, leaving the table
    // empty, when a name occurs twice.
    bool replace_names(std::vector<char> bytes, const std::vector<uint64_t>& lengths);
    // All names end to end in id order.
    std::string_view bytes() const { return std::string_view(bytes_.data(), bytes_.size()); }

    size_t name_bytes() const { return bytes_.size(); }
    size_t memory_bytes() const;

private:
    size_t slot_of(std::string_view name, uint32_t hash) const;
    void rehash(size_t capacity) const;
    void insert_into_map(int id, uint32_t hash) const;

    std::vector<char> bytes_;  // a vector, whose reserve() is exact, so growth stays at a quarter
    packed_array64 ends_;  // end offset in bytes_ of each name

    // An id and part of its name's hash side by side, so that a probe reads
    // one cache line and skips most name compares.
    struct slot {
        int32_t id;     // -1 when the slot is empty
        uint32_t hash;
    };
    // Lazily built: holds exactly the ids 0 .. mapped_ - 1.
    mutable std::vector<slot> slots_;
    mutable int mapped_ = 0;
};

}  // namespace qv
