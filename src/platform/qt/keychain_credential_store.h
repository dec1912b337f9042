// The credential store of the desktop session (on Linux the Secret Service),
// reached through QtKeychain. Never falls back to a plain file.
//
// The jobs run on one keychain thread with an event loop of its own, started on
// first use and stopped when the application object is destroyed; the calling
// thread needs no event loop and waits at most the time limit. A job that
// outlives its limit is left to finish on its own: its answer is ignored, the
// call has reported unavailable (false), though a late store may still land.
// Needs the application object; without it every call answers unavailable.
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
