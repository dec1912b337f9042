#include "model/save_destination.h"

#include <filesystem>
#include <map>
#include <set>

namespace qv {

namespace {

bool unsafe_byte(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one.
size_t utf8_length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // overlong
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;   // overlong
        if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

// Every byte that is no part of a UTF-8 sequence (and every byte `also`
// names) written as `escape` and two of `digits`; the others copied.
std::string escape_non_utf8(const std::string& text, const char* escape, const char* digits,
                            bool (*also)(unsigned char)) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = utf8_length(text, at);
        if (length == 0 || (also && also(byte))) {
            out += escape;
            out += digits[byte >> 4];
            out += digits[byte & 15];
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

// `name` with " (n)" before its extension (after it, for a folder or a name
// whose only point leads it).
std::string numbered(const std::string& name, int n, bool file) {
    const size_t point = file ? name.rfind('.') : std::string::npos;
    const std::string number = " (" + std::to_string(n) + ")";
    if (point == std::string::npos || point == 0) return name + number;
    return name.substr(0, point) + number + name.substr(point);
}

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
    return escape_non_utf8(path, "\\x", "0123456789abcdef", unsafe_byte);
}

bool valid_utf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::vector<std::string> local_save_paths(const std::vector<std::string>& tree_paths) {
    // Every file and folder path written as it is, so that no renamed one
    // can take it.
    std::set<std::string> taken;
    for (const std::string& path : tree_paths) {
        if (!valid_utf8(path)) continue;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            taken.insert(path.substr(0, slash));
        taken.insert(path);
    }
    std::map<std::string, std::string> renamed;  // tree path of a file or folder -> its local path
    std::vector<std::string> local_paths;
    local_paths.reserve(tree_paths.size());
    for (const std::string& path : tree_paths) {
        if (valid_utf8(path)) {
            local_paths.push_back(path);
            continue;
        }
        std::string local;
        for (size_t begin = 0;;) {
            const size_t slash = path.find('/', begin);
            const bool file = slash == std::string::npos;
            const std::string tree_prefix = path.substr(0, slash);
            const std::string name = path.substr(begin, file ? std::string::npos : slash - begin);
            const std::string parent = local.empty() ? std::string() : local + "/";
            if (valid_utf8(tree_prefix)) {
                local = tree_prefix;
            } else if (auto found = renamed.find(tree_prefix); found != renamed.end()) {
                local = found->second;
            } else {
                const std::string escaped = escape_non_utf8(name, "%", "0123456789ABCDEF", nullptr);
                local = parent + escaped;
                for (int n = 2; taken.count(local); ++n) local = parent + numbered(escaped, n, file);
                taken.insert(local);
                renamed.emplace(tree_prefix, local);
            }
            if (file) break;
            begin = slash + 1;
        }
        local_paths.push_back(std::move(local));
    }
    return local_paths;
}

}  // namespace qv
