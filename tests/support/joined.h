// The comma-joined text of a list, for the recording doubles' call lines.
#pragma once

#include <string>
#include <vector>

namespace qv::test {

inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

inline std::string joined(const std::vector<int>& items) {
    std::string out;
    for (int item : items) out += (out.empty() ? "" : ",") + std::to_string(item);
    return out;
}

}  // namespace qv::test
