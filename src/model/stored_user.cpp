/*
 * Converts the last user's name to and from its stored bytes, and derives a file name from it. The
 * writer and the parser share fixed offsets, so a change to one must be made in the other.
 */
#include "model/stored_user.h"

#include <algorithm>
#include <cstddef>

namespace qv {

namespace {

void put_u64(std::vector<uint8_t>& out, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get_u64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::vector<uint8_t> stored_user_bytes(const std::string& user) {
    const size_t n = user.size();
    // Three 8-byte integers plus the name: a 3-byte name gives 27 bytes, with the trailer at
    // offset 19.
    std::vector<uint8_t> out(n + 24);
    put_u64(out, 0, 1);
    put_u64(out, 8, n);
    std::copy(user.begin(), user.end(), out.begin() + 16);
    put_u64(out, 16 + n, n + 24);
    return out;
}

stored_user parse_stored_user(const std::vector<uint8_t>& content) {
    stored_user result;
    if (content.size() < 16) return result;
    const uint64_t version = get_u64(content.data());
    const uint64_t n = get_u64(content.data() + 8);
    // Compared by subtraction because 16 + n could wrap for a huge n; the check above keeps the
    // subtraction from going below zero.
    if (n > content.size() - 16) return result;
    result.name.assign(content.begin() + 16, content.begin() + 16 + static_cast<std::ptrdiff_t>(n));
    if (version == 0) return result;
    // The length test comes first, so the trailer is read only when 8 bytes follow the name. Extra
    // bytes after it are accepted.
    result.has_password = content.size() - 16 - n >= 8 && get_u64(content.data() + 16 + n) == n + 24;
    return result;
}

namespace {

bool kept_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
           c == '_' || c == '+' || c == '-';
}

// Names of only dots ("." and "..") are folders, not files.
bool only_dots(const std::string& name) { return !name.empty() && name.find_first_not_of('.') == std::string::npos; }

}  // namespace

// '%' is not a kept byte, so a name containing one is escaped too and cannot equal another name's
// escaped stem. "a/b" gives "a%2Fb" and ".." gives "%2E%2E".
std::string snapshot_stem(const std::string& user) {
    bool plain = !only_dots(user);
    for (unsigned char c : user) plain = plain && kept_byte(c);
    if (plain) return user;
    static const char digits[] = "0123456789ABCDEF";
    const bool dots = only_dots(user);
    std::string stem;
    for (unsigned char c : user) {
        if (kept_byte(c) && !(dots && c == '.')) {
            stem += static_cast<char>(c);
        } else {
            stem += '%';
            stem += digits[c >> 4];
            stem += digits[c & 15];
        }
    }
    return stem;
}

std::string snapshot_file_name(const std::string& user) { return snapshot_stem(user) + ".bin"; }

}  // namespace qv
