/*
 * Puts a turning arc beside the word "Working…" in one row, with a stretch at its end that keeps
 * both to the left. The arc runs on a timer of its own, which goes only while the widget is shown.
 */
#include "ui/chat/chatworkingindicator.h"

#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {

class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(12, 12);
        m_timer->setInterval(60);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // 30 degrees every 60 ms make a full turn in 12 ticks, 720 ms; the modulo wraps 330
            // back to 0.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override
    {
        // With reduced motion the timer is not started, so the arc stands still.
        if (!QVMotion::reduceMotion())
            m_timer->start();
    }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QVPalette::secondary(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise; the minus makes it turn
        // clockwise.
        painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

} // namespace

ChatWorkingIndicator::ChatWorkingIndicator(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(new Spinner(this), 0, Qt::AlignVCenter);
    layout->addWidget(QVLabels::make(QStringLiteral("Working\u2026"), QVFont::style(QVFont::TextStyle::Caption),
                          QVPalette::secondary(), this),
        0, Qt::AlignVCenter);
    layout->addStretch(1);
    setAccessibleName(QStringLiteral("Agent is working"));
}
