/*
 * Measures windows by their outer rectangle, frame included, and tells from it whether a window is
 * framed, how much room it has and whether it lies within the available area. The search for a
 * window manager shows a probe window at most once per process, and its result decides whether
 * wait_until_framed waits at all. The remaining helpers install the program's look, find buttons,
 * name picture files and turn over the event queues.
 */
#include "on_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/qt/app/app_setup.h"
#include "platform/qt/forms/screen_fit.h"
#include "qt_test_support.h"

namespace qv::test {

bool install_program_look() {
    // The outcome is kept for the whole process, a failure too: later calls do not try again. The
    // font is not tried when the style sheet fails.
    static const bool installed = [] {
        register_resources();
        return install_style_sheet(test_app()) && install_application_font(test_app());
    }();
    return installed;
}

std::string screen_tests_cannot_run() {
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !window_manager_present())
        return "no window manager framed a window on this display within 3 s: the frame checks need one "
               "(scripts/screen-tests starts openbox)";
    return {};
}

QRect outer_of(const QWidget& window) {
    return window.windowHandle() ? window.windowHandle()->frameGeometry() : window.frameGeometry();
}

bool framed(const QWidget& window) { return outer_of(window) != window.geometry(); }

QSize room_of(const QWidget& window) {
    // With 800 x 600 available and a frame adding 2 x 30, the window itself may take 798 x 570.
    return available_area(window).size() - (outer_of(window).size() - window.size());
}

bool window_manager_present() {
    static const bool present = [] {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        // A probe still unframed after three seconds counts as no window manager, and the answer
        // is not revised later.
        return pump_gui_until([&] { return framed(probe); }, std::chrono::seconds(3));
    }();
    return present;
}

bool wait_until_framed(const QWidget& window) {
    if (!window_manager_present()) return true;
    return pump_gui_until([&] { return framed(window); });
}

testing::AssertionResult inside_the_screen(const QWidget& window) {
    const QRect available = available_area(window);
    if (available.contains(outer_of(window))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "frame " << text_of(outer_of(window)) << " outside "
                                       << text_of(available);
}

std::string text_of(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

QAbstractButton* button_in(QWidget* parent, const char* text) {
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
}

QString picture_path(const char* name) {
    const QString dir = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return {};
    QDir().mkpath(dir);
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QDir(dir).filePath(QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
                              QLatin1Char('-') + QLatin1String(name) + QStringLiteral(".png"));
}

void pump_all_a_while(fake_os_io& os) {
    // Work run from one queue may add to the other, hence several rounds; five is a fixed bound,
    // not a sign that both are empty.
    for (int i = 0; i < 5; ++i) {
        os.pump();
        pump_gui_once();
    }
}

}  // namespace qv::test
