/*
 * Accepts each close of the window, then asks the event loop to quit.
 */
#include "platform/qt/app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace qv {

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::quit();
}

}  // namespace qv
