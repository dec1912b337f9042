// The stored user "config.bin" (the user name of the last sign-in, kept so the
// next start can offer an automatic sign-in) and the file-name stem a user
// name gives for the user's own files in the data directory.
//
// "config.bin" content, integers unsigned 64-bit little-endian, no padding:
// version 1, the name's length n, the n name bytes, and n + 24, the length of
// the whole content. The password is not in it; the platform's password store
// keeps it under the user name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

std::vector<uint8_t> stored_user_bytes(const std::string& user);

struct stored_user {
    std::string name;         // empty when the content holds no user
    bool has_password = false;  // the content is complete (version other than 0, trailer right)
};

// Reads untrusted bytes: too short or inconsistent content gives no name.
stored_user parse_stored_user(const std::vector<uint8_t>& content);

// The stem of the user's snapshot file (and the name handed to the cache
// clearing, which removes stem + ".bin"). A user name is its own stem unless
// it could name a file outside the data directory or collide with another
// stem: then every byte outside letters, digits and "@._+-" is written as "%"
// and two upper-case hex digits, and a name of only dots has its dots written
// so as well.
std::string snapshot_stem(const std::string& user);
// snapshot_stem(user) + ".bin".
std::string snapshot_file_name(const std::string& user);

}  // namespace qv
