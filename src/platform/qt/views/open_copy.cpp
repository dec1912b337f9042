#include "platform/qt/views/open_copy.h"

#include <atomic>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QUrl>

#include <unistd.h>

#include "platform/qt/file_copy.h"
#include "platform/qt/file_io.h"
#include "platform/qt/jump_ui.h"

namespace qv {

namespace {

// Set by finish_open_copies while the program shuts down.
std::atomic<bool> stopping{false};
// Tells the partial files of copies running at once apart.
std::atomic<unsigned> partial_serial{0};

constexpr qint64 copy_block = 1 << 20;
constexpr int common_name_limit = 255;  // bytes, what Linux's file systems allow
// An extension longer than this is no type a desktop knows; it is cut like the rest.
constexpr int longest_kept_extension = 32;

bool plain_file_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

int encoded_size(const QString& text) { return QFile::encodeName(text).size(); }

// The most bytes a file name may have in `folder`'s file system.
int name_limit(const QString& folder) {
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 && limit < common_name_limit ? static_cast<int>(limit) : common_name_limit;
}

// The longest start of `text` that ends between two characters as the user
// sees them and takes at most `budget` bytes.
QString fitting_start(const QString& text, int budget) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int kept = 0;
    for (int end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (encoded_size(text.left(end)) > budget) break;
        kept = end;
    }
    return text.left(kept);
}

// Copies block by block so that a shut-down need not wait for a large video.
bool copy_unless_stopped(const QString& from, const QString& to) {
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !open_own_file(out, to.toStdString())) return false;
    QByteArray block(static_cast<int>(copy_block), Qt::Uninitialized);
    for (;;) {
        if (stopping.load()) return false;
        const qint64 got = in.read(block.data(), copy_block);
        if (got < 0) return false;
        if (got == 0) break;
        if (out.write(block.constData(), got) != got) return false;
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

}  // namespace

QString open_copy_file_name(const QString& name, int limit) {
    if (encoded_size(name) <= limit) return name;
    const QString mark = QLatin1Char('~') + QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (encoded_size(extension) > longest_kept_extension) extension.clear();
    const QString stem = extension.isEmpty() ? name : name.left(dot);
    return fitting_start(stem, limit - encoded_size(mark) - encoded_size(extension)) + mark + extension;
}

QString open_copy_path(const QString& cache_path, const QString& name) {
    QFileInfo cache(cache_path);
    const QString file_name = plain_file_name(name) ? name : cache.fileName();
    return cache.absolutePath() + QLatin1String("/opened/") + cache.fileName() + QLatin1Char('/') +
           open_copy_file_name(file_name, name_limit(cache.absolutePath()));
}

QString make_open_copy(const QString& cache_path, const QString& name) {
    if (stopping.load() || !QFileInfo(cache_path).isFile()) return QString();
    const QString target = open_copy_path(cache_path, name);
    const QString folder = QFileInfo(target).absolutePath();
    if (!make_folder_path(folder.toStdString(), own_folder_mode)) return QString();
    // An earlier copy may have been changed or replaced by the program that
    // had it; every open starts from the cache's content again.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        if (!QFile::remove(target)) return QString();
    }
    // Beside the copy's folder, not in it: a copy's name may already use the
    // whole length a name may have, and no copy is ever named like this.
    const QString partial = folder + QStringLiteral(".%1.part").arg(++partial_serial);
    QFile::remove(partial);
    if (!copy_unless_stopped(cache_path, partial)) {
        QFile::remove(partial);
        return QString();
    }
    QFile::setPermissions(partial, QFile::ReadOwner);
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
        // finish_open_copies waits for this task, so the application object
        // still exists whenever the copy was not stopped.
        if (copy.isEmpty() || stopping.load()) return;
        post_to_gui_thread([copy] { QDesktopServices::openUrl(QUrl::fromLocalFile(copy)); });
    }));
}

void finish_open_copies() {
    stopping = true;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->clear();  // copies not started yet
    pool->waitForDone();
    stopping = false;
}

}  // namespace qv
