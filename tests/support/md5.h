// A plain MD5 for the test kit: the fake store names its objects by it, as
// the real one does, and the fake OsIo checks cache files against it.
#pragma once

#include <string>

#include "platform/records.h"

namespace qv::test {

// 32 lower-case hex digits.
std::string md5_hex_of(const std::string& bytes);
// The same digest split as an etag is (see md5_from_etag).
content_hash md5_hash_of(const std::string& bytes);

}  // namespace qv::test
