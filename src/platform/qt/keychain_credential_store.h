// The credential store of the desktop session (on Linux the Secret Service),
// reached through QtKeychain. Never falls back to a plain file.
//
// Each call runs its job in a local event loop on the calling thread, bounded
// by the time limit; the calling thread needs no event loop of its own. A job
// that outlives its limit is left to finish (and delete itself) on its own; its
// answer is then ignored and the call has reported unavailable.
#pragma once

#include <chrono>
#include <string>

#include "platform/qt/credential_store.h"

namespace qv {

class keychain_credential_store : public CredentialStore {
public:
    static constexpr const char* default_service = "zelvo";

    explicit keychain_credential_store(std::string service = default_service,
                                       std::chrono::milliseconds time_limit = std::chrono::seconds(5));

    bool store(const std::string& key, const std::string& secret) override;
    bool remove(const std::string& key) override;
    lookup_result lookup(const std::string& key) override;

private:
    std::string service_;
    std::chrono::milliseconds time_limit_;
};

}  // namespace qv
