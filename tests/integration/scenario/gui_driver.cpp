/*
 * Finds the program's widgets, actions and tree rows by their texts and sends them mouse, key and
 * drag events. Fields, buttons, labels and the tree are looked up through candidates(), so an open
 * modal dialog wins over the window behind it. Nothing is remembered between calls, and a lookup
 * that finds nothing gives null or an invalid index. A test therefore waits with wait_for until a
 * lookup succeeds and hands the result straight to type_into, click, select_only or open_row,
 * which need a real target.
 */
#include "gui_driver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QUrl>

namespace qv::test {
namespace {

// Widgets of visible windows, the active modal dialog's first.
QList<QWidget*> candidates() {
    QList<QWidget*> first, rest;
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible()) continue;
        // isAncestorOf is false for the widget itself, so the dialog has to be tested for
        // separately.
        if (modal && (w == modal || modal->isAncestorOf(w)))
            first << w;
        else
            rest << w;
    }
    return first + rest;
}

}  // namespace

// `done` is asked again and again between events, so it must bear being called many times.
bool wait_for(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

QLineEdit* line_edit(const QString& placeholder) {
    for (QWidget* w : candidates())
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->placeholderText() == placeholder) return edit;
    return nullptr;
}

// A disabled button counts as missing, so waiting for a result also waits until the button can be
// clicked.
QAbstractButton* button(const QString& text) {
    for (QWidget* w : candidates())
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isEnabled() && b->text() == text) return b;
    return nullptr;
}

namespace {

QAction* action_among(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* found = action_among(a->menu()->actions(), text)) return found;
    }
    return nullptr;
}

}  // namespace

QAction* action(const QString& text) {
    // Actions need not be children of a widget: look where they are shown
    // (menu bars, menus, tool bars) as well.
    for (QWidget* w : QApplication::allWidgets())
        if (QAction* found = action_among(w->actions(), text)) return found;
    // Second pass, for actions that a window owns as objects but that no widget shows. Disabled
    // actions are found too, so the caller checks isEnabled() where it matters.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAction* a : top->findChildren<QAction*>())
            if (a->text() == text) return a;
    return nullptr;
}

bool label_shown(const QString& text) {
    for (QWidget* w : candidates())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == text) return true;
    return false;
}

bool label_containing(const QString& part) {
    for (QWidget* w : candidates())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text().contains(part)) return true;
    return false;
}

void type_into(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    // Characters no key event carries (outside Latin-1) go in as a paste would.
    if (edit->text() != text) edit->setText(text);
}

// Without a position QTest clicks the widget's centre: in a check box 400 pixels wide that is x =
// 200, which may lie past a short caption.
void click(QAbstractButton* b) {
    // A check box is only hit on its box and caption, which sit at its left
    // end however wide the layout made the widget.
    if (b->inherits("QCheckBox"))
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
    else
        QTest::mouseClick(b, Qt::LeftButton);
}

QTreeView* tree() {
    for (QWidget* w : candidates())
        if (auto* t = qobject_cast<QTreeView*>(w)) return t;
    return nullptr;
}

// Looks at direct children in column 0 and takes the first match. It does not wait for a listing,
// so callers poll it while a folder loads.
QModelIndex row_named(const QString& name, const QModelIndex& parent) {
    QTreeView* t = tree();
    if (!t || !t->model()) return {};
    const auto* model = t->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (index.data().toString() == name) return index;
    }
    return {};
}

QStringList child_names(const QModelIndex& parent) {
    QStringList names;
    QTreeView* t = tree();
    if (!t || !t->model()) return names;
    for (int r = 0; r < t->model()->rowCount(parent); ++r) names << t->model()->index(r, 0, parent).data().toString();
    return names;
}

void select_only(const QModelIndex& index) {
    QTreeView* t = tree();
    // Scrolling comes first: it expands closed parents and brings the row into view, and
    // visualRect then gives a place in the viewport that can be clicked.
    t->scrollTo(index);
    const QRect rect = t->visualRect(index);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

bool drop_files(const QModelIndex& row, const QStringList& local_paths) {
    QTreeView* t = tree();
    if (!t || !row.isValid()) return false;
    t->scrollTo(row);
    const QPoint at = t->visualRect(row).center();
    // May live on the stack although the events just point to it: sendEvent returns after the
    // event is handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : local_paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget* target = t->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // A refused move ends the drag here, as no drop would follow for a user either.
    if (!move.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Tells that the view took the drop, not that an upload has finished; wait_on_server checks
    // that.
    return drop.isAccepted();
}

void open_row(const QModelIndex& index) {
    QTreeView* t = tree();
    t->scrollTo(index);
    const QPoint at = t->visualRect(index).center();
    // The single click selects the row before the double click arrives, as the first click of a
    // user's pair does.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QWidget* shown_dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QDialog")) return w;
    return nullptr;
}

void screenshot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace qv::test
