/*
 * Prints where a failed check stands to stderr, then aborts, so control does not return to the
 * caller.
 */
#include "platform/qt/qt_assert.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

void qt_assert_failed(const char* condition, const char* function, const char* file, int line) {
    std::fprintf(stderr, "assertion failed in %s (%s:%d): %s\n", function, file, line, condition);
    std::abort();
}

}  // namespace qv
