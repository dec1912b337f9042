// What the client learnt of the objects the store assembles from segments
// (large objects), which other tools of the store make. Their listed hash is
// no MD5 of their content (a static one's is its manifest's), and a dynamic
// one's manifest is listed with 0 bytes and the hash of nothing. A file
// listed so, or a downloaded one whose cache file has its size but not its
// listed hash's MD5, is asked about (HEAD) at most once per object while
// its listing stays the same; a large object's download is checked by its
// size, and the cache files so accepted are trusted by saves; a listing
// shows the large objects as they were found. What was found of the large
// objects outlives the session (large_objects_file.h) and holds while the
// listing still says what it said when the store was asked. Model thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/records.h"

namespace qv {

class packed_listing;

// The listed hash of a manifest of segments: the MD5 of nothing.
constexpr content_hash nothing_md5{0xe9800998ecf8427eull, 0xd41d8cd98f00b204ull};

// A listing entry that may be a large object's manifest, which only the
// store's answer for the object itself tells: one of 0 bytes (a dynamic
// one's, or a size the listing could not give), or one listed with the MD5
// of nothing, which no plain object of any bytes has (a static one's, as
// some stores list it, with the manifest's own size).
inline bool may_be_manifest(uint64_t listed_size, const content_hash& listed_hash) {
    return listed_size == 0 || listed_hash == nothing_md5;
}

class large_objects {
public:
    // What the store answered for an object listed as a manifest may be.
    struct head {
        bool large = false;
        long long size = 0;          // the content's (-1: the answer gave none)
        content_hash identity{0, 0};  // of the content, from the answer's etag; (0, 0) without one
        content_hash listed{0, 0};    // the hash the listing gave when it was answered
        long long listed_size = 0;    // and the size
        uint64_t listed_time = 0;     // and the time of change (listed_time_digest; 0: not known)

        // A large object the tree shows with the answer's size and identity
        // rather than as listed.
        bool shown_as_answered() const { return large && may_be_manifest(static_cast<uint64_t>(listed_size), listed); }
        // Known to hold no bytes: so answered, or a plain object listed with
        // the MD5 of nothing whose answer gave no size.
        bool known_empty() const {
            return !large && (size == 0 || (size < 0 && (listed == nothing_md5 || identity == nothing_md5)));
        }
    };

    // By the object's path in the tree; null when it was not asked about.
    const head* probed(const std::string& path) const;
    // The listed time is taken from the last listing that showed the path as
    // the answer's listed size and hash.
    void record(const std::string& path, head answer);
    // The object was replaced or is gone: a later listing tells what it is.
    void forget(const std::string& path);
    bool known_large(const std::string& path) const {
        const head* known = probed(path);
        return known && known->large;
    }
    bool any_large() const { return large_count_ != 0; }

    // The entries of a listing of the folder at `folder_path` ("" for the
    // root) show the large objects found as they were found, not as
    // manifests; an entry listed otherwise than when it was asked about
    // (another size, hash or time) is another object now, and is forgotten.
    void keep_in_listing(const std::string& folder_path, packed_listing& entries);

    // ---- what outlives the session --------------------------------------
    // The large objects found, and the cache files the content cache
    // accepted (content_cache.h), by name: what large_objects_file.h stores.
    struct kept {
        std::vector<std::pair<std::string, head>> heads;
        std::vector<std::string> accepted;  // full cache paths
    };
    // The large objects found (the caller adds the accepted cache files).
    kept keeps() const;
    // Adds what an earlier session kept (into a fresh set, before the first
    // listing is merged); an answer about a copy no listing had shown yet
    // (no listed time) still takes what the first one lists it as.
    void restore(const kept& earlier);
    // True once what keeps() gives changed since the last take_changed().
    bool take_changed() {
        const bool was = changed_;
        changed_ = false;
        return was;
    }
    bool changed() const { return changed_; }
    // A write of the kept file is in flight (at most one at a time); it
    // outlasts clear() until the write has landed.
    bool writing = false;

    void clear();

private:
    std::unordered_map<std::string, head> heads_;
    // The listed times of the entries that may be manifests, from the
    // listings merged so far, for the answers that come later.
    std::unordered_map<std::string, std::pair<content_hash, uint64_t>> times_;
    // The answers about names no listing showed yet: the first that shows
    // one as a manifest may be tells what it was listed as.
    std::unordered_set<std::string> unlisted_;
    size_t large_count_ = 0;
    bool changed_ = false;
};

// True for an answer that the object is a large one (null: none known).
inline bool known_large(const large_objects::head* known) { return known && known->large; }

}  // namespace qv
