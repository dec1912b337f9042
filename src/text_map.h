// The name table of the directory: every folder or file name is stored once
// and handed a dense id, in order of first appearance. Ids never change and a
// name is never removed.
//
// The names live in pages (name_pages.h) that never move; the lookup map from
// name to id is derived data (an open-addressing table of ids) built lazily
// by build_map() and never stored. name() returns a view into a page that
// stays valid until the next intern() or replace_names().
//
// share() hands out the names as they are (a name_list) to be read on any
// thread, the rows of a listed folder or a snapshot being written: a list
// shares the table's full pages and holds a copy of the last one only, so
// however many lists are held and names added since, the names exist about
// once.
//
// find() builds the map, so even lookups change the table: no two threads may
// use one table at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "name_pages.h"

namespace qv {

class text_map {
public:
    text_map() = default;
    // Moved only: two tables would otherwise go on filling one last page.
    text_map(text_map&&) = default;
    text_map& operator=(text_map&&) = default;
    text_map(const text_map&) = delete;
    text_map& operator=(const text_map&) = delete;

    // The id of name, appended when it is new.
    int intern(std::string_view name);
    // The id of name, or -1; adds nothing.
    int find(std::string_view name) const;
    // The name with the given id; the caller passes a valid id.
    std::string_view name(int id) const { return name_in(pages_, id); }
    int size() const { return size_; }
    // Brings the lookup map up to date with the names.
    void build_map() const;
    // The names as they are now (see name_list).
    std::shared_ptr<const name_list> share() const;

    // Replaces every name (a snapshot being read) with the `count` names
    // that `next` gives in id order; false, leaving the table empty, when
    // `next` fails or a name occurs twice.
    bool replace_names(uint64_t count, const std::function<bool(std::string& name)>& next);
    // As above, the names given end to end with their lengths.
    bool replace_names(std::vector<char> bytes, const std::vector<uint64_t>& lengths);
    // All names end to end in id order.
    std::string bytes() const;

    size_t name_bytes() const { return name_bytes_; }
    size_t memory_bytes() const;

private:
    size_t slot_of(std::string_view name, uint32_t hash) const;
    void rehash(size_t capacity) const;
    void insert_into_map(int id, uint32_t hash) const;

    void append(std::string_view name);
    name_page& page_to_append();

    name_pages pages_;
    int size_ = 0;
    size_t name_bytes_ = 0;
    mutable std::shared_ptr<const name_list> shared_;  // handed out since the last new name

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
