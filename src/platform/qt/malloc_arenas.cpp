#include "platform/qt/malloc_arenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

void limit_malloc_arenas() {
#if defined(__GLIBC__)
    // The environment variable is read by glibc itself; a value the user
    // chose wins over ours.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace qv
