#include "platform/qt/views/open_copy.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include "platform/qt/jump_ui.h"

namespace qv {

namespace {

bool plain_file_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

}  // namespace

QString open_copy_path(const QString& cache_path, const QString& name) {
    QFileInfo cache(cache_path);
    QString file_name = plain_file_name(name) ? name : cache.fileName();
    return cache.absolutePath() + QLatin1String("/opened/") + cache.fileName() + QLatin1Char('/') + file_name;
}

QString make_open_copy(const QString& cache_path, const QString& name) {
    if (!QFileInfo(cache_path).isFile()) return QString();
    const QString target = open_copy_path(cache_path, name);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) return QString();
    // An earlier copy may have been changed or replaced by the program that
    // had it; every open starts from the cache's content again.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        if (!QFile::remove(target)) return QString();
    }
    const QString partial = target + QLatin1String(".part");
    QFile::remove(partial);
    if (!QFile::copy(cache_path, partial)) {
        QFile::remove(partial);
        return QString();
    }
    QFile::setPermissions(partial, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!QFile::rename(partial, target)) {
        QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(partial);
        return QString();
    }
    return target;
}

void open_read_only_copy(const QString& cache_path, const QString& name) {
    // A video may be large: the copy runs off the GUI thread.
    QThreadPool::globalInstance()->start(QRunnable::create([cache_path, name] {
        QString copy = make_open_copy(cache_path, name);
        if (copy.isEmpty()) return;
        post_to_gui_thread([copy] { QDesktopServices::openUrl(QUrl::fromLocalFile(copy)); });
    }));
}

}  // namespace qv
