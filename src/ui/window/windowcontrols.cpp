/*
 * Draws three round buttons and turns clicks on them into actions on the window they sit in.
 * buttonRect() is the one source of their geometry: painting uses it directly, and buttonAt()
 * widens it for hit tests. A press remembers its button, and the release acts only if the pointer
 * is still on that same one.
 */
#include "ui/window/windowcontrols.h"

#include "ui/theme/qvpalette.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr qreal kDiameter = 12;
constexpr qreal kGap = 8;
constexpr qreal kLeft = 13;

} // namespace

WindowControls::WindowControls(QWidget* window)
    : QWidget(window)
    , m_window(window)
{
    setAttribute(Qt::WA_Hover);
    // Left margin, three circles, two gaps and 6 pixels after the last: 13 + 36 + 16 + 6 = 71
    // wide.
    setFixedSize(int(kLeft + 3 * kDiameter + 2 * kGap + 6), titleBarHeight);
    setToolTip(QString());
    move(0, 0);
}

QRectF WindowControls::buttonRect(Button button) const
{
    int index = 0;
    switch (button) {
    case Button::Close:
        index = 0;
        break;
    case Button::Minimize:
        index = 1;
        break;
    case Button::Maximize:
        index = 2;
        break;
    case Button::None:
        return {};
    }
    // The circles start at x = 13, 33 and 53, each (28 - 12) / 2 = 8 pixels from the top.
    return QRectF(kLeft + index * (kDiameter + kGap), (titleBarHeight - kDiameter) / 2, kDiameter, kDiameter);
}

WindowControls::Button WindowControls::buttonAt(const QPointF& position) const
{
    for (const Button b : { Button::Close, Button::Minimize, Button::Maximize }) {
        // Two extra pixels on each side make a 16-pixel target. With gaps of 8, 4 pixels remain
        // between neighbours, so no point belongs to two buttons.
        if (buttonRect(b).adjusted(-2, -2, 2, 2).contains(position))
            return b;
    }
    return Button::None;
}

void WindowControls::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = m_window->isActiveWindow();
    const struct {
        Button button;
        QColor colour;
    } buttons[] = {
        { Button::Close, QColor(255, 95, 87) },
        { Button::Minimize, QColor(254, 188, 46) },
        { Button::Maximize, QColor(40, 200, 64) },
    };
    for (const auto& b : buttons) {
        const QRectF r = buttonRect(b.button);
        // In an inactive window the circles stay faint until the pointer enters; being anywhere
        // over the widget colours all three and shows their glyphs.
        const bool coloured = m_hovered || active;
        painter.setPen(Qt::NoPen);
        painter.setBrush(coloured ? b.colour : QVPalette::white(0.16));
        painter.drawEllipse(r);
        if (!m_hovered)
            continue;
        painter.setPen(QPen(QColor(0, 0, 0, 150), 1.1, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        const qreal d = 2.6;
        switch (b.button) {
        case Button::Close:
            painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
            painter.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
            break;
        case Button::Minimize:
            painter.drawLine(c + QPointF(-d - 0.4, 0), c + QPointF(d + 0.4, 0));
            break;
        case Button::Maximize:
            painter.drawLine(c + QPointF(-d - 0.4, 0), c + QPointF(d + 0.4, 0));
            painter.drawLine(c + QPointF(0, -d - 0.4), c + QPointF(0, d + 0.4));
            break;
        case Button::None:
            break;
        }
    }
}

void WindowControls::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void WindowControls::leaveEvent(QEvent* event)
{
    m_hovered = false;
    // Leaving drops a pending press, so a release that comes later does nothing.
    m_pressed = Button::None;
    update();
    QWidget::leaveEvent(event);
}

void WindowControls::mousePressEvent(QMouseEvent* event)
{
    // A press of another mouse button, or one between the circles, also clears what was
    // remembered. Accepting the event keeps it from going on to the parent.
    m_pressed = event->button() == Qt::LeftButton ? buttonAt(event->position()) : Button::None;
    event->accept();
}

void WindowControls::mouseReleaseEvent(QMouseEvent* event)
{
    const Button pressed = m_pressed;
    // Cleared before the checks and the action, so the next click starts afresh however this one
    // ends.
    m_pressed = Button::None;
    if (event->button() != Qt::LeftButton || pressed == Button::None || buttonAt(event->position()) != pressed)
        return;
    switch (pressed) {
    case Button::Close:
        m_window->close();
        break;
    case Button::Minimize:
        m_window->showMinimized();
        break;
    case Button::Maximize:
        if (m_window->isMaximized())
            m_window->showNormal();
        else
            m_window->showMaximized();
        break;
    case Button::None:
        break;
    }
}
