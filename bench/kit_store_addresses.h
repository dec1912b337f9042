// The addresses at which the benchmarks' models reach the test kit's store:
// the store is built with them, and the model reads the two service
// addresses from its environment.
#pragma once

#include <cstdlib>

namespace qv::bench {

constexpr const char* auth_url = "https://auth.bench/v2.0/tokens";
constexpr const char* account_base = "https://account.bench";
constexpr const char* storage_url = "https://store.bench/v1/AUTH_1";

// Before the model is made.
inline void point_model_at_kit_store() {
    ::setenv("ZELVO_OBJECT_STORE_AUTH_URL", auth_url, 1);
    ::setenv("ZELVO_ACCOUNT_BASE_URL", account_base, 1);
}

}  // namespace qv::bench
