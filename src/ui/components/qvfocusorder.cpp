#include "ui/components/qvfocusorder.h"

#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QWidget>

#include <utility>

namespace {

bool takesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

void collect(QWidget* widget, QList<QWidget*>& stops);

void collectLayout(QLayout* layout, QList<QWidget*>& stops)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collect(widget, stops);
        else if (QLayout* inner = item->layout())
            collectLayout(inner, stops);
    }
}

void collect(QWidget* widget, QList<QWidget*>& stops)
{
    if (takesTab(widget)) {
        stops.append(widget);
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
        if (scroll->widget())
            collect(scroll->widget(), stops);
    } else if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        for (int i = 0; i < splitter->count(); ++i)
            collect(splitter->widget(i), stops);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
        for (int i = 0; i < stack->count(); ++i)
            collect(stack->widget(i), stops);
    } else if (QLayout* layout = widget->layout()) {
        collectLayout(layout, stops);
    } else {
        // Placed by hand (a scroll area's viewport, a canvas): its children as they were made.
        for (QObject* child : widget->children())
            if (auto* inner = qobject_cast<QWidget*>(child); inner && !inner->isWindow())
                collect(inner, stops);
    }
}

} // namespace

QList<QWidget*> QVFocusOrder::layoutOrder(QWidget* root)
{
    QList<QWidget*> stops;
    if (QLayout* layout = root->layout())
        collectLayout(layout, stops);
    return stops;
}

void QVFocusOrder::chain(const QList<QWidget*>& stops)
{
    if (stops.size() < 2)
        return;
    // Each stop with its descendants, in the chain's present order. A widget
    // that hands its focus to another is never a stop itself, and
    // setTabOrder() would move that other one in its place.
    constexpr int longestChain = 100000;
    QList<QWidget*> ordered;
    for (QWidget* stop : stops) {
        if (!stop->focusProxy())
            ordered.append(stop);
        if (!stop->findChild<QWidget*>())
            continue; // a button: nothing of its own to bring
        int steps = 0;
        for (QWidget* next = stop->nextInFocusChain(); next && next != stop && steps < longestChain;
             next = next->nextInFocusChain(), ++steps)
            if (!next->focusProxy() && stop->isAncestorOf(next))
                ordered.append(next);
    }
    // setTabOrder() leaves a widget that takes no focus where it is: those
    // take Tab for as long as they are placed.
    QList<std::pair<QWidget*, Qt::FocusPolicy>> policies;
    for (QWidget* widget : std::as_const(ordered))
        if (!takesTab(widget)) {
            policies.append({ widget, widget->focusPolicy() });
            widget->setFocusPolicy(Qt::StrongFocus);
        }
    for (qsizetype i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
    for (const auto& [widget, policy] : std::as_const(policies))
        widget->setFocusPolicy(policy);
}
