/*
 * Walks up the parent chain from a widget to the scroll areas around it, either scrolling them to
 * show it or recording their bars' values for the destructor to restore.
 */
#include "platform/qt/forms/scroll_keeping.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace qv {

void bring_into_view(QWidget& widget) {
    for (QWidget* around = widget.parentWidget(); around; around = around->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(around)) area->ensureWidgetVisible(&widget);
}

scroll_positions_kept::scroll_positions_kept(QWidget* inside) {
    for (QWidget* around = inside ? inside->parentWidget() : nullptr; around; around = around->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(around))
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                kept_.push_back({bar, bar->value()});
}

scroll_positions_kept::~scroll_positions_kept() {
    // A bar deleted meanwhile has left its QPointer null and is skipped.
    for (const position& kept : kept_)
        if (kept.bar) kept.bar->setValue(kept.value);
}

}  // namespace qv
