/*
 * Puts a QScrollArea inside the page's own margin-free layout and hands back the column within it,
 * which is where callers add their widgets.
 */
#include "ui/dashboard/pagescroll.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace PageScroll {

QVBoxLayout* install(QWidget* page, bool showIndicators)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page's controls are the Tab stops; the area itself is no control.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!showIndicators)
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    scroll->setWidget(content);
    // Has to follow setWidget, which turns this property on for the widget it takes; otherwise the
    // page's background would be covered.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return column;
}

} // namespace PageScroll
