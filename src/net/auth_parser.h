// Reads the token and the storage URL out of an Identity v2 token reply:
// the token is the first non-empty access.token.id, the storage URL the
// "publicURL" of an endpoint of the access.serviceCatalog entry named "swift".
// Both are decoded from their JSON escapes; a value that decodes to a control
// byte (it would end up in a header or a URL) is not taken.
//
// A parse target of the JSON scanner (json_scanner.h); the constructor runs
// the whole scan, afterwards the caller reads token_ and url_.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/json_scanner.h"

namespace qv::openstack {

// True when a storage URL from a token reply may be used: its scheme is
// "https", or "http" when the token request itself went over "http" (a local
// test store), in any case, and it names a host. Any other (a "file:" URL, a
// scheme-relative or host-less one) would let the reply choose what the
// transfers read and write.
bool acceptable_storage_url(std::string_view url, std::string_view auth_url);

class auth_parser {
public:
    explicit auth_parser(const char* text);

    std::string token_;  // empty until found
    std::string url_;    // empty until found
    const char* text_;
    json::range key_{0, 0};
    // One entry per open object or array: the key that was current when it
    // opened.
    std::vector<json::range> keys_;
    // A remembered catalogue-entry name and endpoint URL; begin 0 is none.
    // They are not tied to one entry: a URL pairs with whichever name is
    // remembered when the second of the two arrives.
    json::range name_{0, 0};
    json::range public_url_{0, 0};

    void text(json::type kind, unsigned begin, unsigned end);
    void begin_object() { open(); }
    void end_object() { close(); }
    void begin_array() { open(); }
    void end_array() { close(); }

private:
    void open();
    void close();
    void check_url();
    // keys_ entry n counted from 1 is exactly `word`.
    bool outer_key_is(size_t n, const char* word) const;
};

}  // namespace qv::openstack
