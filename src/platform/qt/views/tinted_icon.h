// The front end's palette and the explorer's single-colour action icons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace qv {

// 0 #ffffff, 1 #D7EDFF, 2 #7CABC9, 4 #e0e0e0, 5 #9843D2, 6 #ff0000, any other #333333.
QColor palette_colour(int index);

// The image at `path` at its natural size, every pixel's colour replaced by
// the palette colour and its transparency kept.
QIcon tinted_icon(const QString& path, int palette_index);

}  // namespace qv
