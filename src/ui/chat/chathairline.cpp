/*
 * Paints a thin divider that a layout can stretch sideways while its height stays at one pixel.
 */
#include "ui/chat/chathairline.h"

#include "ui/theme/qvcanvas.h"

#include <QPainter>

ChatHairline::ChatHairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void ChatHairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 0.75), QVCanvas::hairline());
}
