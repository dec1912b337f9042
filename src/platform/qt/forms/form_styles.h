// The style sheet texts of the form widgets and the front end's palette. The
// texts are exact: every form of the program looks the same because every
// widget takes its look from here (the explorer tints its icons with the same
// palette).
#pragma once

#include <string>

namespace qv {

// Six hex digits of a palette colour: 0 ffffff, 1 D7EDFF, 2 7CABC9,
// 4 e0e0e0, 5 9843D2, 6 ff0000, any other index 333333.
std::string palette_hex(int color);

namespace form_style {

std::string colour(int color);   // "color:#" + palette_hex + ";"
std::string font(int size);      // 18, 12 or 10 pt with padding and margin
std::string bold();              // "font-weight:bold;"
std::string label(int color, int size, bool bold);
std::string message_line();      // red, 10 pt, bold
std::string error_label();       // red, 10 pt
std::string single_line_input(); // also the check box
std::string link_button(int size);
std::string filled_button(int size);
std::string combo(int size);

}  // namespace form_style
}  // namespace qv
