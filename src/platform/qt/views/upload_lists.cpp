/*
 * Turns the chosen local paths into a base folder and sorted names relative to it. Each path is
 * made canonical, chosen folders are walked, and the parent of each chosen item is kept as an
 * anchor. The base is the common folder of the anchors, so it is known only after the last item;
 * until then files and folders are held as absolute paths.
 */
#include "platform/qt/views/upload_lists.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace qv {

namespace {

std::string utf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// "/a" and "/" both give "/", so loops that climb with this function come to rest at the root.
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// `path` is `folder` itself or lies below it.
bool within(const std::string& path, const std::string& folder) {
    // The root already ends in the separator, so the test below, which expects a "/" right after
    // the folder's name, would fail for it. That test keeps "/a/bc" out of "/a/b".
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

void sort_unique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// Every canonical file and folder path below `folder`, that lies below it.
void walk(const QString& folder, const std::string& canonical_folder, std::vector<std::string>& files,
          std::vector<std::string>& folders) {
    // Without QDir::Hidden and FollowSymlinks the iterator passes over hidden entries and does not
    // descend into linked folders.
    QDirIterator it(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const std::string canonical = utf8(info.canonicalFilePath());
        // The canonical path is empty for an entry that no longer exists. A link whose target lies
        // inside the folder is listed under the target's path, and sort_unique later removes the
        // repeat.
        if (canonical.empty() || !within(canonical, canonical_folder)) continue;
        (info.isDir() ? folders : files).push_back(canonical);
    }
}

// `path` without the base folder and the "/" that follows it.
std::string relative_to(const std::string& path, const std::string& base) {
    // For base "/a/b" the cut is 5, so "/a/b/c.txt" gives "c.txt"; the base itself gives an empty
    // name, which the caller drops.
    const size_t cut = base == "/" ? 1 : base.size() + 1;
    return path.size() > cut ? path.substr(cut) : std::string();
}

}  // namespace

std::string common_folder(const std::vector<std::string>& folders) {
    if (folders.empty()) return {};
    std::string common = folders.front();
    // `common` only ever gets shorter, so folders already checked stay within it: "/a/b/c" and
    // then "/a/d" shorten it to "/a". The climb ends at "/" at the latest, provided that the paths
    // are absolute.
    for (const std::string& folder : folders) {
        while (!within(folder, common)) common = parent_of(common);
    }
    return common;
}

upload_lists make_upload_lists(const QStringList& local_paths) {
    std::vector<std::string> files, folders, anchors;
    for (const QString& path : local_paths) {
        const QFileInfo info(path);
        const std::string canonical = utf8(info.canonicalFilePath());
        if (canonical.empty()) continue;
        if (info.isFile()) {
            files.push_back(canonical);
        } else if (info.isDir()) {
            folders.push_back(canonical);
            walk(QString::fromUtf8(canonical.c_str()), canonical, files, folders);
        } else {
            continue;  // a device, a socket: nothing to upload
        }
        // Anchoring at the parent keeps a chosen folder's own name in the result: "/a/b" alone
        // gives base "/a" and folder "b".
        anchors.push_back(parent_of(canonical));
    }

    upload_lists lists;
    if (anchors.empty()) return lists;
    lists.base = common_folder(anchors);
    // The folders between the base and each chosen item, so that every
    // listed folder's parent is listed too.
    for (const std::string& anchor : anchors) {
        // The climb ends because the base holds every anchor. With anchors "/a/b/c" and "/a/d" and
        // base "/a", it adds "/a/b/c", "/a/b" and "/a/d".
        for (std::string folder = anchor; folder != lists.base; folder = parent_of(folder)) folders.push_back(folder);
    }
    for (const std::string& file : files) {
        std::string name = relative_to(file, lists.base);
        if (!name.empty()) lists.files.push_back(std::move(name));
    }
    for (const std::string& folder : folders) {
        std::string name = relative_to(folder, lists.base);
        if (!name.empty()) lists.folders.push_back(std::move(name));
    }
    sort_unique(lists.files);
    // Byte order also puts a parent before its children, since a prefix sorts first. Repeats come
    // from overlapping choices and shared anchors.
    sort_unique(lists.folders);
    return lists;
}

}  // namespace qv
