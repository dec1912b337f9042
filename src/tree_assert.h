// A check of a programming error in the tree cache that stays in every build
// type: it names the function, the source file and the condition, then aborts.
#pragma once

namespace qv {

[[noreturn]] void tree_assert_failed(const char* condition, const char* function, const char* file);

}  // namespace qv

#define QV_TREE_ASSERT(condition, function, file) \
    ((condition) ? static_cast<void>(0) : ::qv::tree_assert_failed(#condition, function, file))
