/*
 * Recolours an image by painting a palette colour through its own transparency, or gives an empty
 * icon when the image cannot be loaded.
 */
#include "platform/qt/views/tinted_icon.h"

#include <QPainter>
#include <QPixmap>

namespace qv {

QColor palette_colour(int index) {
    switch (index) {
    case 0: return QColor(QStringLiteral("#ffffff"));
    case 1: return QColor(QStringLiteral("#D7EDFF"));
    case 2: return QColor(QStringLiteral("#7CABC9"));
    case 4: return QColor(QStringLiteral("#e0e0e0"));
    case 5: return QColor(QStringLiteral("#9843D2"));
    case 6: return QColor(QStringLiteral("#ff0000"));
    default: return QColor(QStringLiteral("#333333"));
    }
}

QIcon tinted_icon(const QString& path, int palette_index) {
    QPixmap pixmap(path);
    if (pixmap.isNull()) return QIcon();
    QPainter painter(&pixmap);
    // SourceIn scales the fill by the alpha already in the pixmap, so clear pixels stay clear and
    // half-opaque edges stay smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), palette_colour(palette_index));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace qv
