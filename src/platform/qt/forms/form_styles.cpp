/*
 * Composes the style sheet texts of the form widgets from a few small pieces. colour, font and
 * bold each end in a semicolon, so they can be joined directly, while the button texts put palette
 * digits into rules for each button state. The functions keep no state.
 */
#include "platform/qt/forms/form_styles.h"

namespace qv {

// The digits come without "#", which callers add. Indexes 3 and 7 take the default.
std::string palette_hex(int color) {
    switch (color) {
    case 0: return "ffffff";
    case 1: return "D7EDFF";
    case 2: return "7CABC9";
    case 4: return "e0e0e0";
    case 5: return "9843D2";
    case 6: return "ff0000";
    default: return "333333";
    }
}

namespace form_style {

std::string colour(int color) { return "color:#" + palette_hex(color) + ";"; }

std::string font(int size) {
    switch (size) {
    case 2: return "font-size:18pt;padding:5pt;margin:5pt;";
    case 1: return "font-size:12pt;padding:5pt;margin:5pt;";
    default: return "font-size:10pt;padding:5pt;margin:5pt;";
    }
}

std::string bold() { return "font-weight:bold;"; }

// label(6, 2, true) gives "color:#ff0000;font-size:18pt;padding:5pt;margin:5pt;font-weight:bold;".
std::string label(int color, int size, bool is_bold) { return colour(color) + font(size) + (is_bold ? bold() : ""); }

std::string message_line() { return colour(6) + font(0) + bold(); }

std::string error_label() { return colour(6) + font(0); }

// Has no closing semicolon; add one before appending another declaration.
std::string single_line_input() { return "color:#" + palette_hex(7); }

// The bottom border matches the background until hover recolours it, so its width stays constant.
std::string link_button(int size) {
    return "QPushButton{border-top:none;border-right:none;border-left:none;border-bottom:2px solid #" + palette_hex(0) +
           ";color:#" + palette_hex(2) + ";border-radius: 0px;background-color:#" + palette_hex(0) +
           "} QPushButton:hover{border-bottom:2px solid #" + palette_hex(5) + ";color: #" + palette_hex(5) +
           ";} QPushButton:pressed{color:white;border-bottom:2px solid white;}" + font(size);
}

// The disabled rule comes last and so wins over an equally specific hover rule.
std::string filled_button(int size) {
    return "QPushButton{color:#" + palette_hex(0) + ";border:2px solid #" + palette_hex(2) + ";}" +
           "QPushButton:hover{background-color:#" + palette_hex(5) + ";border:2px solid #" + palette_hex(5) +
           ";color:#" + palette_hex(0) + ";}" + "QPushButton:disabled{color:#" + palette_hex(0) +
           ";border:2px solid #" + palette_hex(4) + ";background-color:#" + palette_hex(4) + ";}" + font(size);
}

std::string combo(int size) { return font(size); }

}  // namespace form_style
}  // namespace qv
