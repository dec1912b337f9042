/*
 * Measures item view cells through the style and keeps each result in a hash, so that cells alike
 * in every measured respect share one measurement. sizeHint() first compares the font, style,
 * widget, direction and elide mode with those of the stored sizes, and drops them all on a
 * difference.
 */
#include "platform/qt/views/cell_size_cache.h"

#include <QApplication>
#include <QStyle>

namespace qv {

uint qHash(const cell_size_cache::cell_key& key, uint seed) {
    // Collisions cost only time, as operator== decides; the :: reaches Qt's string hash, which
    // this overload's name hides.
    return ::qHash(key.text, seed) ^ static_cast<uint>(key.features * 31 + key.decoration.width() * 7 +
                                                       key.decoration.height() + key.alignment * 131 +
                                                       key.position * 17 + key.state * 1031 +
                                                       key.bounds.width() * 8191 + key.bounds.height() * 127);
}

// The same steps as QStyledItemDelegate::sizeHint, with the style's measure
// taken once per distinct cell.
QSize cell_size_cache::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant given = index.data(Qt::SizeHintRole);
    if (given.isValid()) return qvariant_cast<QSize>(given);
    QStyleOptionViewItem cell = option;
    // Must precede the context and the key: it fills in the index's own font, text and decoration.
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const context now{cell.font, style, widget, cell.direction, int(cell.textElideMode)};
    if (!(now == context_)) {
        sizes_.clear();
        context_ = now;
    }
    cell_key key{cell.text,          int(cell.features),          cell.decorationSize, int(cell.displayAlignment),
                 int(cell.decorationPosition), int(cell.state), cell.rect.size()};
    const auto known = sizes_.constFind(key);
    if (known != sizes_.constEnd()) return known.value();
    const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), widget);
    // The 4097th distinct cell empties the cache and is then stored alone.
    if (sizes_.size() >= max_sizes) sizes_.clear();
    sizes_.insert(std::move(key), size);
    return size;
}

}  // namespace qv
