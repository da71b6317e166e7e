/*
 * Paints a ring of eight spokes whose opacities move on by one place at each tick of a timer. The
 * timer starts when the widget is shown and stops when it is hidden.
 */
#include "ui/dashboard/usage/progressspinner.h"

#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int spokes = 8;
}

ProgressSpinner::ProgressSpinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    // Eight steps of 125 ms make one turn a second.
    m_timer->setInterval(1000 / spokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!QVMotion::reduceMotion())
        m_timer->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = m_side / 2.0;
    for (int i = 0; i < spokes; ++i) {
        // Adding spokes keeps the remainder from going negative. At step 2, spoke 2 has age 0 and
        // full opacity, while spoke 1 has age 7/8 and about 0.34.
        const qreal age = qreal((i - m_step + spokes) % spokes) / spokes;
        QPen pen(QVPalette::withOpacity(QVPalette::secondary(), 0.25 + 0.75 * (1 - age)), std::max(1.5, m_side / 9.0),
            Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer * 0.9));
        painter.rotate(360.0 / spokes);
    }
}
