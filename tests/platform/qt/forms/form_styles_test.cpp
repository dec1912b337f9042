// The style texts are compared character for character: every form of the
// program takes its look from them.
#include <gtest/gtest.h>

#include "platform/qt/forms/form_styles.h"

namespace qv {
namespace {

// Pins the palette lookup and the style builders to literal expected values, so a change in a
// colour, size, separator or the order of the parts fails here. The palette is checked first, and
// the same colours then reappear inside the composed style texts.
TEST(form_styles, palette_maps_each_index_and_everything_else_to_the_text_grey) {
    // Index 7 gives the same grey as index 3, and -1 and 42 show that values outside the range on
    // either side fall back to it too.
    const std::pair<int, const char*> cases[] = {{0, "ffffff"}, {1, "D7EDFF"}, {2, "7CABC9"}, {3, "333333"},
                                                 {4, "e0e0e0"}, {5, "9843D2"}, {6, "ff0000"}, {7, "333333"},
                                                 {-1, "333333"}, {42, "333333"}};
    for (const auto& [index, hex] : cases) EXPECT_EQ(palette_hex(index), hex) << index;
}

TEST(form_styles, texts_are_exact) {
    // Sizes 0, 1 and 2 give 10, 12 and 18 points, and 3 falls back to 10. A label joins colour,
    // font and weight in that order: label(5, 2, true) takes 9843D2 from the palette, 18pt from
    // the font, then the bold suffix.
    const std::pair<std::string, std::string> cases[] = {
        {form_style::font(2), "font-size:18pt;padding:5pt;margin:5pt;"},
        {form_style::font(1), "font-size:12pt;padding:5pt;margin:5pt;"},
        {form_style::font(0), "font-size:10pt;padding:5pt;margin:5pt;"},
        {form_style::font(3), "font-size:10pt;padding:5pt;margin:5pt;"},
        {form_style::label(5, 2, true), "color:#9843D2;font-size:18pt;padding:5pt;margin:5pt;font-weight:bold;"},
        {form_style::label(7, 1, false), "color:#333333;font-size:12pt;padding:5pt;margin:5pt;"},
        {form_style::message_line(), "color:#ff0000;font-size:10pt;padding:5pt;margin:5pt;font-weight:bold;"},
        {form_style::error_label(), "color:#ff0000;font-size:10pt;padding:5pt;margin:5pt;"},
        {form_style::single_line_input(), "color:#333333"},
        {form_style::combo(1), "font-size:12pt;padding:5pt;margin:5pt;"},
        {form_style::link_button(0),
         "QPushButton{border-top:none;border-right:none;border-left:none;border-bottom:2px solid #ffffff;"
         "color:#7CABC9;border-radius: 0px;background-color:#ffffff} QPushButton:hover{border-bottom:2px solid "
         "#9843D2;color: #9843D2;} QPushButton:pressed{color:white;border-bottom:2px solid white;}"
         "font-size:10pt;padding:5pt;margin:5pt;"},
        {form_style::filled_button(2),
         "QPushButton{color:#ffffff;border:2px solid #7CABC9;}QPushButton:hover{background-color:#9843D2;"
         "border:2px solid #9843D2;color:#ffffff;}QPushButton:disabled{color:#ffffff;border:2px solid #e0e0e0;"
         "background-color:#e0e0e0;}font-size:18pt;padding:5pt;margin:5pt;"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace qv
