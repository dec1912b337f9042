// The item delegate of the explorer's tree: Qt's styled delegate, which
// remembers the cell sizes it measured. The sections fit their contents after
// every change of the rows, measuring about a thousand rows for each column
// (QTreeView::sizeHintForColumn), and each measure lays the cell's text out
// anew; an insert into a large folder spent most of its time there. A size is
// taken again for a cell whose style option (after the delegate's own
// initStyleOption) shows the same text, features, decoration size, alignment
// state and bounds, under the same font, style and layout direction, so the
// widths come out as measured. Anything else that changes how the tree lays
// out its cells (a style sheet, a palette or font change) must call forget().
#pragma once

#include <QHash>
#include <QStyledItemDelegate>

namespace qv {

class cell_size_cache : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Past this many remembered sizes the cache starts afresh: a fit of two
    // columns measures about 2,000 cells.
    static constexpr int max_sizes = 4096;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void forget() const { sizes_.clear(); }
    int remembered() const { return sizes_.size(); }

    // What a cell's size depends on within one context.
    struct cell_key {
        QString text;
        int features;
        QSize decoration;
        int alignment;
        int position;
        int state;
        QSize bounds;  // the view's row measure asks with another width than its column fit
        bool operator==(const cell_key& o) const {
            return text == o.text && features == o.features && decoration == o.decoration &&
                   alignment == o.alignment && position == o.position && state == o.state && bounds == o.bounds;
        }
    };

private:
    // What all the remembered sizes were measured under.
    struct context {
        QFont font;
        const QStyle* style = nullptr;
        const QWidget* widget = nullptr;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int elide = 0;
        bool operator==(const context& o) const {
            return style == o.style && widget == o.widget && direction == o.direction &&
                   elide == o.elide && font == o.font && font.resolve() == o.font.resolve();
        }
    };

    mutable context context_;
    mutable QHash<cell_key, QSize> sizes_;
};

uint qHash(const cell_size_cache::cell_key& key, uint seed = 0);

}  // namespace qv
