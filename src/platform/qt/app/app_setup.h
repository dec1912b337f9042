// The program itself: start-up of the Qt application (resources, identity,
// style sheet, font, data folder), the main window, and the run of the
// whole client from start to the ordered shut-down at exit. main() is only
// a call of run_application; the test build drives the same code in process.
#pragma once

#include <QString>

class QApplication;

namespace qv {

// The application's identity; with the platform's conventions they name the
// settings store and the data folder.
extern const char* const application_name;    // "zelvo"
extern const char* const organisation_name;   // "tolvex"
extern const char* const organisation_domain;

// Registers the compiled-in resources (fonts, style sheet, icons, images).
// Safe to call more than once.
void register_resources();

// Installs ":/style/main.css" up to its first NUL byte as the application
// style sheet; false (and no style sheet) when it cannot be opened.
bool install_style_sheet(QApplication& app);
// The text of a style sheet file's bytes: everything up to the first NUL.
QString style_sheet_text(const QByteArray& bytes);

// Adds the compiled-in fonts to the font database and makes the first
// family of Nunito SemiBold the application font; false when it registers
// no family (the default font stays).
bool install_application_font(QApplication& app);

// The writable application-data folder, created when missing (the first
// sign-in writes "config.bin" into it before anything else would make it)
// as the user's alone. Empty when it cannot be made.
QString prepare_data_dir();

// Takes group's and others' permissions off the data folder and everything
// below it this user owns, links not followed: a folder made with the usual
// permissions (by an older build) is closed once its holder starts.
void close_data_dir(const QString& dir);

}  // namespace qv
