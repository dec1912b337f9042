/*
 * Decides on the text of a name, segment by segment, whether it may be joined below a folder, then
 * joins it and compares the cleaned paths as a second barrier.
 */
#include "platform/qt/relative_name.h"

#include <QDir>

#include "platform/qt/file_io.h"

namespace qv {

bool is_safe_relative_name(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (true) {
        size_t end = name.find('/', start);
        std::string segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty segment also catches doubled and trailing slashes: "a//b" gives "a" and then
        // "", and "a/" ends with "".
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::optional<std::string> join_below(const std::string& root, const std::string& name) {
    if (!is_safe_relative_name(name)) return std::nullopt;
    std::string joined = root + "/" + name;
    // The segment checks already keep the name inside; the cleaned prefix test
    // guards the join itself.
    QString clean_root = QDir::cleanPath(to_qpath(root));
    QString clean_joined = QDir::cleanPath(to_qpath(joined));
    // The closing slash keeps a sibling from matching: "/data/in2/x" starts with "/data/in" but
    // not with "/data/in/". A root of "/" already has it.
    QString prefix = clean_root.endsWith('/') ? clean_root : clean_root + '/';
    if (!clean_joined.startsWith(prefix) || clean_joined.size() <= prefix.size()) return std::nullopt;
    return joined;
}

}  // namespace qv
