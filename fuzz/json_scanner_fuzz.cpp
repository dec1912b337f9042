// Scans arbitrary bytes with a target that checks every report: ranges inside
// the text and in order, strings between quotes, brackets balanced, nesting
// within the bound, and a result that is an offset of the text or a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/json_scanner.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct checking_target {
    checking_target(const char* text, size_t length) : text_(text), length_(length) {}

    const char* text_;
    size_t length_;  // up to the first NUL: all the scanner may see
    qv::json::range key_{0, 0};
    std::vector<char> open_;
    unsigned last_end_ = 0;

    void check_range(unsigned begin, unsigned end) const {
        check(begin <= end && end <= length_);
    }
    void text(qv::json::type kind, unsigned begin, unsigned end) {
        check_range(begin, end);
        check(begin >= last_end_);
        last_end_ = end;
        if (kind == qv::json::type::string) {
            check(begin > 0 && text_[begin - 1] == '"' && text_[end] == '"');
        } else {
            check(begin < end);
        }
        if (key_.second != 0) check_range(key_.first, key_.second);
    }
    void begin_object() { open_.push_back('{'); check(open_.size() <= qv::json::max_depth); }
    void end_object() { check(!open_.empty() && open_.back() == '{'); open_.pop_back(); }
    void begin_array() { open_.push_back('['); check(open_.size() <= qv::json::max_depth); }
    void end_array() { check(!open_.empty() && open_.back() == '['); open_.pop_back(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checking_target target(text.c_str(), std::strlen(text.c_str()));
    const unsigned result = qv::json::parse_document(text.c_str(), text.size(), target);
    if (result != qv::json::none && result != qv::json::error) {
        check(result <= target.length_);
        check(target.open_.empty());
    }
    // The first offsets of the text as the start of a string literal.
    for (unsigned pos = 0; pos < target.length_ && pos < 256; ++pos) {
        const unsigned end = qv::json::parse_text(text.c_str(), pos);
        check(end == qv::json::none || (end > pos + 1 && end <= target.length_ && text[end - 1] == '"'));
    }
    return 0;
}
