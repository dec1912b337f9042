// Synthetic input for the running program: finds the shown widgets and
// actions by the texts the user sees, types, clicks and drops like a user,
// waits with a bound while the event loop runs, and grabs screenshots.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/qt/views/file_chooser.h"

class QAbstractButton;
class QAction;
class QLineEdit;
class QModelIndex;
class QTreeView;
class QWidget;

namespace qv::test {

// Runs the event loop until `done` holds or `ms` pass; done()'s last answer.
bool wait_for(const std::function<bool()>& done, int ms = 20000);

// The visible line edit whose placeholder is `placeholder` (null when none);
// in the topmost window that has one (a dialog before the main window).
QLineEdit* line_edit(const QString& placeholder);
// A visible, enabled button (push button or check box) captioned `text`.
QAbstractButton* button(const QString& text);
// An action of the main window or its menus, by its text (mnemonics kept).
QAction* action(const QString& text);
// The visible label showing exactly `text`.
bool label_shown(const QString& text);
// A visible label whose text contains `part`.
bool label_containing(const QString& part);

void type_into(QLineEdit* edit, const QString& text);
void click(QAbstractButton* button);

// The explorer's tree, and the row of a name below `parent` (invalid when
// not there); `parent` invalid means the top level.
QTreeView* tree();
QModelIndex row_named(const QString& name, const QModelIndex& parent);
QStringList child_names(const QModelIndex& parent);
void select_only(const QModelIndex& index);
// Drops the local paths on the row as a file manager would (enter, move, drop).
bool drop_files(const QModelIndex& row, const QStringList& local_paths);

// Double-clicks the row as a user opening it would.
void open_row(const QModelIndex& index);

// The visible top-level dialog (a form opened over the main window), or null.
QWidget* shown_dialog();

// Grabs the top-level window into <dir>/<name>.png when ZELVO_SCREENSHOT_DIR
// is set.
void screenshot(QWidget* window, const QString& name);

// Answers the explorer's file dialogs with what the test put here.
class scripted_chooser : public file_chooser {
public:
    QStringList files, upload_folder, save_folder;
    QStringList choose_files(QWidget*) override { return files; }
    QStringList choose_upload_folder(QWidget*) override { return upload_folder; }
    QStringList choose_save_folder(QWidget*) override { return save_folder; }
};

}  // namespace qv::test
