// Which file names share one file of the content cache. A cache file is
// named by a content and by the extension of the file's name, so two entries
// of one content share it exactly when their names give the same cache
// extension. The tree reads this rule when it copies an entry under another
// name (a copy keeps the downloaded state only with the same cache file), and
// the content cache names its files by it: one rule, in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

constexpr size_t max_cache_extension = 64;

// The extension a cache file of a file named `name` ends in: the text after
// the last point, ASCII letters upper-cased. Empty for a name without one,
// and for one that could leave the cache folder or cut its file name short
// (a "/", a backslash or a NUL) or that is longer than max_cache_extension
// bytes: such names share the cache file of a name without an extension.
inline std::string cache_extension(std::string_view name) {
    const size_t point = name.rfind('.');
    if (point == std::string_view::npos) return {};
    std::string extension(name.substr(point + 1));
    if (extension.size() > max_cache_extension) return {};
    for (char& c : extension) {
        if (c == '/' || c == '\\' || c == '\0') return {};
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return extension;
}

// True when entries of one content named `a` and `b` share one cache file.
inline bool share_cache_file(std::string_view a, std::string_view b) {
    return cache_extension(a) == cache_extension(b);
}

}  // namespace qv
