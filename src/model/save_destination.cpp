#include "model/save_destination.h"

#include <algorithm>
#include <cstdint>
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

}  // namespace

bool safe_relative_path(const std::string& relative) {
    size_t begin = 0;
    while (true) {
        const size_t end = relative.find('/', begin);
        const std::string name = relative.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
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

namespace {

// A name's own mark among the cut ones: FNV-1a of all its bytes.
std::string name_mark(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char digits[] = "0123456789abcdef";
    std::string mark = "~";
    for (int shift = 28; shift >= 0; shift -= 4) mark += digits[(hash >> shift) & 15];
    return mark;
}

// The longest start of the UTF-8 text that takes at most `budget` bytes and
// ends between two characters.
std::string fitting_start(const std::string& text, size_t budget) {
    size_t kept = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t length = std::max<size_t>(utf8_length(text, at), 1);
        if (at + length > budget) break;
        at += length;
        kept = at;
    }
    return text.substr(0, kept);
}

// `name` (UTF-8) as the n-th candidate for its local name: n above 1 puts
// " (n)" before the extension, and a result over the limit has its stem cut
// and marked.
std::string candidate_name(const std::string& name, int n, bool file) {
    constexpr size_t longest_kept_extension = 32;
    const std::string number = n > 1 ? " (" + std::to_string(n) + ")" : std::string();
    const size_t point = file ? name.rfind('.') : std::string::npos;
    std::string extension = point == std::string::npos || point == 0 ? std::string() : name.substr(point);
    if (name.size() + number.size() <= local_name_limit) {
        return extension.empty() ? name + number : name.substr(0, point) + number + extension;
    }
    if (extension.size() > longest_kept_extension) extension.clear();
    const std::string stem = extension.empty() ? name : name.substr(0, point);
    const std::string mark = name_mark(name);
    return fitting_start(stem, local_name_limit - mark.size() - number.size() - extension.size()) + mark + number +
           extension;
}

bool plain_name(const std::string& name) { return name.size() <= local_name_limit && valid_utf8(name); }

// The path's names, each with its path from the root.
template <typename Fn>
void for_each_level(const std::string& path, Fn&& fn) {
    for (size_t begin = 0;;) {
        const size_t slash = path.find('/', begin);
        const bool last = slash == std::string::npos;
        fn(path.substr(0, slash), path.substr(begin, last ? std::string::npos : slash - begin), last);
        if (last) return;
        begin = slash + 1;
    }
}

}  // namespace

std::vector<local_save_path> local_save_paths(const std::vector<std::string>& tree_paths) {
    std::set<std::string> folders;
    for (const std::string& path : tree_paths)
        for_each_level(path, [&](const std::string& prefix, const std::string&, bool last) {
            if (!last) folders.insert(prefix);
        });
    // Every path that is written as it is, so that no renamed one can take it.
    std::set<std::string> taken;
    for (const std::string& path : tree_paths) {
        bool plain = true;
        for_each_level(path, [&](const std::string& prefix, const std::string& name, bool last) {
            plain = plain && plain_name(name) && !(last && folders.count(prefix));
            if (plain) taken.insert(prefix);
        });
    }
    std::map<std::string, local_save_path> renamed;  // tree path of a file or folder -> its local path
    std::vector<local_save_path> local_paths;
    local_paths.reserve(tree_paths.size());
    for (const std::string& path : tree_paths) {
        local_save_path local;
        for_each_level(path, [&](const std::string& prefix, const std::string& name, bool last) {
            const std::string parent = local.path.empty() ? std::string() : local.path + "/";
            if (local.reason == renamed_for::none && plain_name(name) && !(last && folders.count(prefix))) {
                local.path = prefix;
                return;
            }
            if (auto found = renamed.find(prefix); found != renamed.end()) {
                local = found->second;
                return;
            }
            const std::string escaped = escape_non_utf8(name, "%", "0123456789ABCDEF", nullptr);
            if (local.reason == renamed_for::none)
                local.reason = escaped != name                      ? renamed_for::not_utf8
                               : name.size() > local_name_limit ? renamed_for::too_long
                               : plain_name(name)                   ? renamed_for::taken_by_folder
                                                                    : renamed_for::not_utf8;
            std::string candidate = parent + candidate_name(escaped, 1, last);
            for (int n = 2; taken.count(candidate) || (last && folders.count(candidate)); ++n)
                candidate = parent + candidate_name(escaped, n, last);
            local.path = candidate;
            taken.insert(candidate);
            renamed.emplace(prefix, local);
        });
        local_paths.push_back(std::move(local));
    }
    return local_paths;
}

}  // namespace qv
