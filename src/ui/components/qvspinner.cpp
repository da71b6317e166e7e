/*
 * Draws a ring of spokes that fade with age, while a timer moves the newest one on by a step and
 * asks for a repaint. Showing the widget starts the timer and hiding it stops it, so no ticks are
 * spent out of sight. The drawing itself is static and takes all it needs as arguments.
 */
#include "ui/components/qvspinner.h"

#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

QVSpinner::QVSpinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(QVPalette::secondary())
    , m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    // With 8 spokes this is 125 ms a step, one turn a second.
    m_timer->setInterval(1000 / spokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void QVSpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void QVSpinner::paint(QPainter& painter, const QPointF& centre, int step, const QColor& color, qreal inner, qreal outer)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    for (int i = 0; i < spokes; ++i) {
        // Adding `spokes` keeps the remainder from going negative: at step 2, spoke 7 has age (2 -
        // 7 + 8) % 8 = 3 and opacity 1 - 0.8 * 3 / 8 = 0.7.
        const int age = (step - i + spokes) % spokes;
        painter.setPen(QPen(QVPalette::withOpacity(color, 1.0 - 0.8 * age / spokes), 1.6, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = i * 2 * std::numbers::pi / spokes;
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
            QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
    painter.restore();
}

void QVSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Half the pen's 1.6 width is held back so the round caps stay inside the widget.
    const qreal outer = m_size / 2.0 - 0.8;
    paint(painter, QRectF(rect()).center(), m_step, m_color, outer / 2, outer);
}

void QVSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Under Reduce Motion the spokes stand still.
    if (!QVMotion::reduceMotion())
        m_timer->start();
}

void QVSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}
