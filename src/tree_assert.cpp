/*
 * Reports a failed tree check on stderr and flushes it before abort ends the process.
 */
#include "tree_assert.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

void tree_assert_failed(const char* condition, const char* function, const char* file) {
    std::fprintf(stderr, "assertion failed: %s (function %s, file %s)\n", condition, function, file);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qv
