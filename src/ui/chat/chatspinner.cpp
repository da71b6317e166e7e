/*
 * Draws a ring of fading spokes and moves the brightest one on by a step at each timer tick. The
 * timer runs only between show and hide events, and is not started under reduced motion, where the
 * same picture is painted without moving.
 */
#include "ui/chat/chatspinner.h"

#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {
constexpr int spokes = 8;
}

ChatSpinner::ChatSpinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    // One full turn takes a second: 1000 / 8 gives 125 ms a step.
    m_timer->setInterval(1000 / spokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void ChatSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!QVMotion::reduceMotion())
        m_timer->start();
}

void ChatSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void ChatSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const qreal outer = m_side / 2.0 - 0.5;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < spokes; ++i) {
        // Subtracting a quarter turn puts spoke 0 at the top.
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        // Steps since the spoke was the brightest; adding `spokes` keeps the remainder from going
        // negative. At step 2, spoke 2 has age 0 and full opacity, while spoke 3 has age 7 and
        // opacity 0.3.
        const int age = (m_step - i + spokes) % spokes;
        QPen pen(QVPalette::withOpacity(QVPalette::secondary(), 1.0 - 0.1 * age));
        pen.setWidthF(std::max(1.0, m_side / 9.0));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(c.x() + inner * std::cos(angle), c.y() + inner * std::sin(angle)),
            QPointF(c.x() + outer * std::cos(angle), c.y() + outer * std::sin(angle)));
    }
}
