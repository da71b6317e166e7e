/*
 * Walks the focus chain for a container's Tab stops and moves focus round the resulting list. The
 * chain is a ring, so within() ends when it is back at `first`.
 */
#include "ui/components/qvfocusstops.h"

#include <QApplication>
#include <QWidget>

namespace QVFocusStops {

QList<QWidget*> within(const QWidget* container, QWidget* first)
{
    QList<QWidget*> stops;
    QWidget* widget = first;
    do {
        if (container->isAncestorOf(widget) && widget->isVisibleTo(container) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus))
            stops << widget;
        widget = widget->nextInFocusChain();
    } while (widget && widget != first);
    return stops;
}

void cycle(const QList<QWidget*>& stops, bool next)
{
    if (stops.isEmpty())
        return;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without going negative: from 0 of 3, (0 + 2) % 3 = 2.
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace QVFocusStops
