#pragma once

#include <QList>

class QWidget;

// Tab order as the screen shows it. Widgets join the focus chain when they
// are made, so a row rebuilt later, or a pane made after its neighbours,
// would otherwise be reached out of place.
namespace QVFocusOrder {

// The widgets Tab stops at inside `root`, in the order its layouts place
// them (a splitter's and a stack's widgets in their order, a scroll area's
// content in place of the scroll area, the children of a widget placed by
// hand as they were made). A widget that takes focus stands for its own
// insides.
QList<QWidget*> layoutOrder(QWidget* root);

// Chains `stops` in this order, where the first of them is now; each brings
// along its descendants in their present order, so that a compound widget's
// own stops stay with it.
void chain(const QList<QWidget*>& stops);

} // namespace QVFocusOrder
