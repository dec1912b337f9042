/*
 * Puts the chooser's three questions to the user through one shared modal dialog routine; they
 * differ in the file mode and in whether files are hidden.
 */
#include "platform/qt/views/file_chooser.h"

#include <QFileDialog>

namespace qv {

namespace {

QStringList ask(QWidget* parent, QFileDialog::FileMode mode, bool folders_only) {
    QFileDialog dialog(parent, QString(), QString(), QString());
    dialog.setFileMode(mode);
    // Set for the save question alone; the upload question leaves files visible beside the
    // folders.
    if (folders_only) dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

QStringList dialog_file_chooser::choose_files(QWidget* parent) {
    return ask(parent, QFileDialog::ExistingFiles, false);
}

QStringList dialog_file_chooser::choose_upload_folder(QWidget* parent) {
    return ask(parent, QFileDialog::Directory, false);
}

QStringList dialog_file_chooser::choose_save_folder(QWidget* parent) {
    return ask(parent, QFileDialog::Directory, true);
}

}  // namespace qv
