/*
 * Reads the environment on every call without caching, and falls back to the macro, which a build
 * may define beforehand.
 */
#include "model/object_store_address.h"

#include <cstdlib>

#ifndef ZELVO_OBJECT_STORE_AUTH_URL
#define ZELVO_OBJECT_STORE_AUTH_URL "https://identity.zelvo.example/tokens"
#endif

namespace qv {

std::string object_store_auth_url() {
    const char* configured = std::getenv("ZELVO_OBJECT_STORE_AUTH_URL");
    if (configured && *configured) return configured;
    return ZELVO_OBJECT_STORE_AUTH_URL;
}

}  // namespace qv
