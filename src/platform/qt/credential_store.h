// The operating system's secure credential store, as the platform's password
// operations need it: one secret per key, all under the program's service name.
//
// Every call returns within the store's time limit; a store that is missing,
// locked or too slow answers as unavailable (false for the changes). Calls are
// made on one thread at a time (the IO thread). Implementations never keep a
// secret anywhere but in the store.
#pragma once

#include <string>

namespace qv {

class CredentialStore {
public:
    enum class lookup_status { found, not_found, unavailable };
    struct lookup_result {
        lookup_status status = lookup_status::unavailable;
        std::string secret;  // the stored bytes when found
    };

    virtual ~CredentialStore() = default;
    // Creates the entry for key or replaces its secret; true when the store accepted it.
    virtual bool store(const std::string& key, const std::string& secret) = 0;
    // True when no entry for key remains (a missing entry counts as removed).
    virtual bool remove(const std::string& key) = 0;
    virtual lookup_result lookup(const std::string& key) = 0;
};

}  // namespace qv
