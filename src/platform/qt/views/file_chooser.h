// The explorer's questions to the user about local files, behind an
// interface so that tests can answer them. Each returns the chosen absolute
// paths, empty when the user cancelled.
#pragma once

#include <QStringList>

class QWidget;

namespace qv {

class file_chooser {
public:
    virtual ~file_chooser() = default;
    // Several existing files (Upload files).
    virtual QStringList choose_files(QWidget* parent) = 0;
    // One folder to upload (Upload a folder).
    virtual QStringList choose_upload_folder(QWidget* parent) = 0;
    // The local folder to save into (Save).
    virtual QStringList choose_save_folder(QWidget* parent) = 0;
};

// The desktop's file dialogs, modal.
class dialog_file_chooser : public file_chooser {
public:
    QStringList choose_files(QWidget* parent) override;
    QStringList choose_upload_folder(QWidget* parent) override;
    QStringList choose_save_folder(QWidget* parent) override;
};

}  // namespace qv
