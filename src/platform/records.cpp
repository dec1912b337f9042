#include "platform/records.h"

namespace qv {

std::string to_hex(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i) {
        text[static_cast<size_t>(i)] = digits[value & 0xf];
        value >>= 4;
    }
    return text;
}

std::string md5_hex(const content_hash& hash) { return to_hex(hash.second) + to_hex(hash.first); }

}  // namespace qv
