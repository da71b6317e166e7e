#pragma once

#include <QList>

class QWidget;

// Tab among the controls of a panel laid over a window (a palette, a
// calendar), as a dialog keeps Tab among its own.
namespace QVFocusStops {

// The enabled, visible Tab stops inside `container`, in focus-chain order from `first`.
QList<QWidget*> within(const QWidget* container, QWidget* first);
// Gives the keyboard to the stop after (or before) the focused one, round the ends; to the first stop when the
// keyboard is on none of them.
void cycle(const QList<QWidget*>& stops, bool next);

} // namespace QVFocusStops
