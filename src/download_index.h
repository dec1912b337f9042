// The tree's downloaded files by content: which entries may name one file of
// the content cache, found without a walk over the tree. The directory keeps
// it with its edits (directory.h); the content cache asks it who else names a
// file before it moves or removes one.
//
// A set of file ids in open addressing (linear probing over a power-of-two
// table, at most three quarters full): each id sits in the run that starts
// at the home slot of its file's hash. The index holds no hash of its own,
// four bytes a slot: every call gets the directory's hash column, and a file
// leaves the index before its hash changes. Files of one content share one run, so a
// look costs about the number of downloaded files of that content.
//
// Not thread-safe; the directory's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/records.h"

namespace qv {

class download_index {
public:
    using hash_column = std::vector<content_hash>;

    bool built() const { return built_; }
    // Starts over empty and built; the caller inserts what it holds.
    void start(size_t expected);
    void clear();

    // `file` is not in the index yet.
    void insert(int file, const hash_column& hashes);
    // `file` is in the index, with the hash it was inserted with.
    void erase(int file, const hash_column& hashes);

    // Calls f(file) for every indexed file whose hash is `hash`, until f
    // returns true; true when one did.
    template <typename F>
    bool any_of(const content_hash& hash, const hash_column& hashes, F&& f) const {
        if (count_ == 0) return false;
        for (size_t slot = home(hash);; slot = next(slot)) {
            const int32_t file = slots_[slot];
            if (file < 0) return false;
            if (hashes[static_cast<size_t>(file)] == hash && f(static_cast<int>(file))) return true;
        }
    }

    size_t size() const { return count_; }
    size_t memory_bytes() const { return slots_.capacity() * sizeof(int32_t); }

private:
    size_t home(const content_hash& hash) const;
    size_t next(size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
    void grow(const hash_column& hashes);
    void place(int32_t file, const hash_column& hashes);

    std::vector<int32_t> slots_;  // -1: empty
    size_t count_ = 0;
    bool built_ = false;
};

}  // namespace qv
