/*
 * Draws a faint ring with a brighter arc on top, which a timer turns while the widget is shown.
 */
#include "ui/chat/git/gitspinner.h"

#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>
#include <QTimer>

GitSpinner::GitSpinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("In progress"));
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve degrees every 33 ms makes 30 steps a turn, about one second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void GitSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(1.5, m_diameter / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(QVPalette::white(0.12), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(QVPalette::secondary(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree anticlockwise from three o'clock, so this starts at twelve
    // and runs clockwise.
    painter.drawArc(box, (90 - m_angle) * 16, -100 * 16);
}

void GitSpinner::showEvent(QShowEvent*)
{
    if (!QVMotion::reduceMotion())
        m_timer->start();
}

void GitSpinner::hideEvent(QHideEvent*) { m_timer->stop(); }
