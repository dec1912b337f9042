// What a session learnt of the objects the store assembles from segments
// (large objects), which other tools of the store make. Their listed hash is
// no MD5 of their content (a static one's is its manifest's), and a dynamic
// one's manifest is listed with 0 bytes and the hash of nothing. A file
// listed with 0 bytes, or a downloaded one whose cache file has its size but
// not its listed hash's MD5, is asked about (HEAD) at most once per object
// per session; a large object's download is checked by its size, and the
// cache files so accepted are trusted by saves; a listing shows the large
// objects as they were found. Model thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/records.h"

namespace qv {

class packed_listing;

class large_objects {
public:
    // What the store answered for an object listed with 0 bytes.
    struct head {
        bool large = false;
        long long size = 0;          // the content's, when large
        content_hash identity{0, 0};  // of the content, from the answer's etag; (0, 0) without one
        content_hash listed{0, 0};    // the hash the listing gave when it was answered
    };

    // By the object's path in the tree; null when it was not asked about.
    const head* probed(const std::string& path) const;
    void record(const std::string& path, const head& answer);
    // The object was replaced or is gone: a later listing tells what it is.
    void forget(const std::string& path);
    bool known_large(const std::string& path) const {
        const head* known = probed(path);
        return known && known->large;
    }
    bool any_large() const { return large_count_ != 0; }

    // The entries of a listing of the folder at `folder_path` ("" for the
    // root) show the large objects found in this session as they were
    // found, not as manifests of 0 bytes; an entry listed otherwise than
    // when it was asked about is another object now, and is forgotten.
    void keep_in_listing(const std::string& folder_path, packed_listing& entries);

    // A download wrote this cache file whole, checked by its size.
    void accept(const std::string& cache_path) { accepted_.insert(cache_path); }
    bool accepted(const std::string& cache_path) const { return accepted_.count(cache_path) != 0; }

    void clear();

private:
    std::unordered_map<std::string, head> heads_;
    std::unordered_set<std::string> accepted_;
    size_t large_count_ = 0;
};

}  // namespace qv
