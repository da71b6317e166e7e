#include "ui/components/qvscrollpage.h"

#include <QHBoxLayout>
#include <QScrollArea>

namespace QVScrollPage {

QScrollArea* make(QWidget* content, int maximumWidth, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The theme's thin bar, only while the page is taller than its room: without
    // it nothing would say that rows below the edge are there.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // The page's controls are the Tab stops; the area itself is no control.
    scroll->setFocusPolicy(Qt::NoFocus);
    if (maximumWidth > 0)
        content->setMaximumWidth(maximumWidth);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(content, 1);
    row->addStretch(0);
    scroll->setWidget(holder);
    // setWidget() makes the widget paint the window colour; the page shows what lies behind it.
    holder->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace QVScrollPage
