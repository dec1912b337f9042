#include "model/save_destination.h"

#include <filesystem>

namespace qv {

namespace {

bool unsafe_byte(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

}  // namespace

bool safe_relative_path(const std::string& relative) {
    size_t begin = 0;
    while (true) {
        const size_t end = relative.find('/', begin);
        const std::string name = relative.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (name.empty() || name == "." || name == "..") return false;
        for (char c : name)
            if (unsafe_byte(static_cast<unsigned char>(c))) return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

bool joined_path_below(const std::string& destination, const std::string& relative) {
    namespace fs = std::filesystem;
    if (destination.empty()) return false;
    const fs::path base = fs::path(destination).lexically_normal();
    const fs::path joined = fs::path(destination + "/" + relative).lexically_normal();
    const fs::path inside = joined.lexically_relative(base);
    if (inside.empty() || inside == ".") return false;
    return *inside.begin() != "..";
}

std::string printable_path(const std::string& path) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (unsafe_byte(byte)) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qv
