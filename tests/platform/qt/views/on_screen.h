// Helpers of the tests that look at windows as they stand on the screen:
// headless (an 800 x 600 screen without a window manager), and under X with
// one (scripts/screen-tests: 800 x 600 and 1400 x 900 with openbox), where
// the frames count too, known only once the window manager has framed the
// window. Windows are sized with the program's style sheet and font, as the
// program sizes them. ZELVO_SCREENSHOT_DIR receives the pictures taken for a
// person to look at.
#pragma once

#include <string>

#include <QRect>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include "qt_test_support.h"
#include "support/fake_os_io.h"

class QAbstractButton;
class QWidget;

namespace qv::test {

// Installs the program's style sheet and font once; false when they cannot be.
bool install_program_look();

// Empty where the screen tests can run on this display, otherwise why not:
// under X the frame checks need a window manager.
std::string screen_tests_cannot_run();

// Whether a window manager frames the windows of this display: headless
// there is none to wait for.
bool window_manager_present();

// The window with its frame as the window system has it (the widget's own
// answer may lag behind).
QRect outer_of(const QWidget& window);
bool framed(const QWidget& window);

// A window shown under a window manager is framed a little later; the fit
// that takes the frame into account follows.
bool wait_until_framed(const QWidget& window);

// The room the window has on the screen: the available area less its frame.
QSize room_of(const QWidget& window);

// The top-level window with its frame inside the available area.
testing::AssertionResult inside_the_screen(const QWidget& window);

std::string text_of(const QRect& r);

// The first button under `parent` captioned `text`; null when none.
QAbstractButton* button_in(QWidget* parent, const char* text);

// Where the picture `name` of this screen size goes, "<width>x<height>-<name>.png"
// in ZELVO_SCREENSHOT_DIR (made when missing); empty when no pictures are wanted.
QString picture_path(const char* name);

// Pumps the fake IO and GUI queues and Qt's event loop until `done` holds;
// done()'s last value once the bound passed.
template <typename Done>
bool pump_all_until(fake_os_io& os, Done done) {
    return pump_gui_until([&] {
        os.pump();
        return done();
    });
}

// Gives whatever is still queued, in the fake queues or Qt's, the chance to run.
void pump_all_a_while(fake_os_io& os);

}  // namespace qv::test
