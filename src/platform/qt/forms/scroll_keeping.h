// What the scroll areas around a form show: a widget brought into view, and
// the place a form keeps while the program changes its elements. GUI thread
// only.
#pragma once

#include <vector>

#include <QPointer>

class QScrollBar;
class QWidget;

namespace qv {

// Scrolls each scroll area that holds `widget` (the innermost first) as far
// as it takes for the widget to be seen, with a little room around it.
void bring_into_view(QWidget& widget);

// Holds the positions of the scroll bars of every scroll area around
// `inside` while it lives and puts them back at its end. Disabling the
// widget that has the keyboard focus hands the focus on to the next one, and
// a scroll area scrolls to wherever the focus went: a form whose elements
// the program disables and enables stays where the user sees it.
class scroll_positions_kept {
public:
    explicit scroll_positions_kept(QWidget* inside);
    ~scroll_positions_kept();
    scroll_positions_kept(const scroll_positions_kept&) = delete;
    scroll_positions_kept& operator=(const scroll_positions_kept&) = delete;

private:
    struct position {
        QPointer<QScrollBar> bar;
        int value;
    };
    std::vector<position> kept_;
};

}  // namespace qv
