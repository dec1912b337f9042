// A credential store that keeps remembered passwords in this process, for the
// benches that run the services over the desktop platform without a keyring.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/qt/credential_store.h"

namespace bench {

class memory_credentials : public qv::CredentialStore {
public:
    bool store(const std::string& key, const std::string& secret) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[key] = secret;
        return true;
    }
    bool remove(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(key);
        return true;
    }
    lookup_result lookup(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return {lookup_status::not_found, {}};
        return {lookup_status::found, it->second};
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> entries_;
};

}  // namespace bench
