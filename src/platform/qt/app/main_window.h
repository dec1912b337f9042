// The one top-level window; closing it ends the event loop and so the program.
#pragma once

#include <QMainWindow>

namespace qv {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qv
