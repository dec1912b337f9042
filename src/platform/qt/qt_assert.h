// A check of a programming error that stays in every build type: it names the
// function, file and condition, then aborts.
#pragma once

namespace qv {

[[noreturn]] void qt_assert_failed(const char* condition, const char* function, const char* file, int line);

}  // namespace qv

#define ZELVO_QT_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::qv::qt_assert_failed(#condition, __func__, __FILE__, __LINE__))
