/*
 * Supplies the start-up steps of the Qt application, which depend on their order. Resources are
 * registered first, because the style sheet and the fonts are opened from ":/" paths; the
 * application's names are set before the data folder is asked for, because Qt derives its path
 * from them. A missing style sheet or font leaves Qt's default in place, while an empty folder
 * path tells the caller that it cannot go on.
 */
#include "platform/qt/app/app_setup.h"

#include "platform/qt/file_copy.h"
#include "platform/qt/file_io.h"
#include "platform/qt/views/resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStandardPaths>

namespace qv {

const char* const application_name = "zelvo";
const char* const organisation_name = "tolvex";
const char* const organisation_domain = "tolvex.example";

namespace {

// Every font the bundle carries; the first is the application font.
const char* const bundled_fonts[] = {
    ":/fonts/Nunito/Nunito-SemiBold.ttf",
    ":/fonts/Nunito/Nunito-ExtraLight.ttf",
    ":/fonts/Nunito/Nunito-ExtraLightItalic.ttf",
    ":/fonts/Nunito/Nunito-Light.ttf",
    ":/fonts/Nunito/Nunito-LightItalic.ttf",
    ":/fonts/Nunito/Nunito-Regular.ttf",
    ":/fonts/Nunito/Nunito-Italic.ttf",
    ":/fonts/Nunito/Nunito-SemiBoldItalic.ttf",
    ":/fonts/Nunito/Nunito-Bold.ttf",
    ":/fonts/Nunito/Nunito-BoldItalic.ttf",
    ":/fonts/Nunito/Nunito-ExtraBold.ttf",
    ":/fonts/Nunito/Nunito-ExtraBoldItalic.ttf",
    ":/fonts/Nunito/Nunito-Black.ttf",
    ":/fonts/Nunito/Nunito-BlackItalic.ttf",
    ":/fonts/Roboto/Roboto-Light.ttf",
    ":/fonts/Roboto/Roboto-Medium.ttf",
    ":/fonts/UbuntuMono/UbuntuMono-Regular.woff",
};

}  // namespace

void register_resources() { init_zelvo_resources(); }

QString style_sheet_text(const QByteArray& bytes) {
    // indexOf gives -1 without a NUL, and the whole array is then used; with one at index 3, the
    // first 3 bytes are kept.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

bool install_style_sheet(QApplication& app) {
    QFile file(QStringLiteral(":/style/main.css"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    app.setStyleSheet(style_sheet_text(file.readAll()));
    return true;
}

bool install_application_font(QApplication& app) {
    QStringList first_families;
    for (const char* path : bundled_fonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        // Compares pointers, not text, which holds on the first pass because path is copied from
        // that very element. A later font that fails to load is passed over.
        if (path == bundled_fonts[0] && id >= 0) first_families = QFontDatabase::applicationFontFamilies(id);
    }
    if (first_families.isEmpty()) return false;
    app.setFont(QFont(first_families.first()));
    return true;
}

QString prepare_data_dir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Qt gives an empty path when it cannot determine the location; testing that first keeps
    // make_folder_path from being called with it.
    if (dir.isEmpty() || !make_folder_path(dir.toStdString(), own_folder_mode)) return {};
    return dir;
}

void close_data_dir(const QString& dir) { close_to_others(dir.toStdString()); }

}  // namespace qv
