/*
 * Leaves dragging to the window system where it can, and otherwise moves the window itself from
 * mouse events, using an offset stored at the press.
 */
#include "ui/window/windowdragarea.h"

#include <QMouseEvent>
#include <QWindow>

WindowDragArea::WindowDragArea(int minLength, QWidget* parent)
    : QWidget(parent)
{
    setMinimumWidth(minLength);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowDragArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    // Measured from the frame because move() places the frame too. Pressed at (500, 300) with the
    // frame at (400, 280), the offset is (100, 20), so a pointer at (520, 310) puts the window at
    // (420, 290).
    m_manualOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event)
{
    if (m_manualOffset && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - *m_manualOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends the manual move; later mouse moves go to the base class.
    m_manualOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    QWidget* w = window();
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}
