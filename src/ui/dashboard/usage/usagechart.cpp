/*
 * Shows a chart whose bars, underlay and overlay are painted by the view itself, before and after
 * the scene's items. All conversions between pixels and values go through the first series, so
 * without a series nothing extra is painted and no value is found. Mouse events become a stored
 * hover position with hoverMoved, and a press and release pair with clicked.
 */
#include "ui/dashboard/usage/usagechart.h"

#include <QAbstractSeries>
#include <QChart>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

UsageChart::UsageChart(QWidget* parent)
    : QChartView(new QChart, parent)
{
    // The view takes ownership of the chart handed to its base class.
    QChart* c = chart();
    c->setBackgroundVisible(false);
    c->setPlotAreaBackgroundVisible(false);
    c->setMargins(QMargins(0, 4, 4, 0));
    c->setBackgroundRoundness(0);
    c->legend()->setVisible(false);
    c->setAnimationOptions(QChart::NoAnimation);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(Qt::NoBrush);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent"));
    // Without tracking, move events would come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setMinimumHeight(120);
}

// The underlay and overlay painters stay set; they are skipped until a series is added again.
void UsageChart::clear()
{
    m_bars.clear();
    QChart* c = chart();
    c->removeAllSeries();
    const auto axes = c->axes();
    for (QAbstractAxis* axis : axes) {
        // removeAxis hands ownership back to the caller, hence the delete after it.
        c->removeAxis(axis);
        delete axis;
    }
}

std::optional<double> UsageChart::xValueAt(const QPointF& position) const
{
    const QList<QAbstractSeries*> all = chart()->series();
    if (all.isEmpty())
        return std::nullopt;
    // The position passes from view to scene to chart coordinates, the ones plotArea() and
    // mapToValue() use.
    const QPointF scene = mapToScene(position.toPoint());
    const QPointF local = chart()->mapFromScene(scene);
    if (!chart()->plotArea().contains(local))
        return std::nullopt;
    return chart()->mapToValue(local, all.constFirst()).x();
}

std::optional<int> UsageChart::categoryAt(const QPointF& position, int count) const
{
    const std::optional<double> x = xValueAt(position);
    if (!x || count < 1)
        return std::nullopt;
    // With categories centred on whole numbers, 1.49 gives 1 and 1.5 gives 2. Floor is needed
    // below zero: -0.7 gives -1 and is refused, where a plain cast would give 0.
    const int index = int(std::floor(*x + 0.5));
    return index >= 0 && index < count ? std::optional<int>(index) : std::nullopt;
}

// Gives (0, 0) without a series, so callers that draw check for one first.
QPointF UsageChart::positionOf(const QPointF& value) const
{
    const QList<QAbstractSeries*> all = chart()->series();
    return all.isEmpty() ? QPointF() : chart()->mapToPosition(value, all.constFirst());
}

void UsageChart::drawBackground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawBackground(painter, rect);
    if (m_underlay && !chart()->series().isEmpty()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Two pixels beyond the plot area, so marks on its edge are not cut in half.
        painter->setClipRect(chart()->plotArea().adjusted(-2, -2, 2, 2));
        m_underlay(*painter, chart()->plotArea());
        painter->restore();
    }
}

void UsageChart::setBars(QList<Bar> bars)
{
    m_bars = std::move(bars);
    // A graphics view paints on its viewport, so that is the widget to update.
    viewport()->update();
}

QRectF UsageChart::barRect(const Bar& bar) const
{
    // Values grow upwards and pixels downwards: a bar from 0 to 10 has its value 0 at the larger
    // pixel y. normalized() turns the resulting negative height positive.
    return QRectF(positionOf(bar.value.topLeft()), positionOf(bar.value.bottomRight())).normalized();
}

void UsageChart::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    if (!m_bars.isEmpty() && !chart()->series().isEmpty()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipRect(chart()->plotArea());
        painter->setPen(Qt::NoPen);
        for (const Bar& bar : std::as_const(m_bars)) {
            const QRectF r = barRect(bar);
            if (r.width() <= 0 || r.height() <= 0)
                continue;
            // A radius of 4 on a bar 5 wide and 40 high becomes 2.5, which gives it round ends.
            const qreal radius = std::min({ bar.radius, r.width() / 2, r.height() / 2 });
            painter->setBrush(bar.color);
            painter->drawRoundedRect(r, radius, radius);
        }
        painter->restore();
    }
    if (m_overlay && !chart()->series().isEmpty()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_overlay(*painter, chart()->plotArea());
        painter->restore();
    }
}

void UsageChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF local = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    const std::optional<QPointF> next
        = chart()->plotArea().contains(local) ? std::optional<QPointF>(event->position()) : std::nullopt;
    // Positions outside the plot area all count as none, so leaving it is reported once. m_hover
    // is set before the signal, so that receivers read the new position.
    if (next != m_hover) {
        m_hover = next;
        Q_EMIT hoverMoved();
        viewport()->update();
    }
    QChartView::mouseMoveEvent(event);
}

void UsageChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position();
    QChartView::mousePressEvent(event);
}

void UsageChart::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press that began in this view and a release inside it; a release
    // outside only forgets the press.
    if (event->button() == Qt::LeftButton && m_pressAt) {
        m_pressAt.reset();
        if (rect().contains(event->position().toPoint()))
            Q_EMIT clicked(event->position());
    }
    QChartView::mouseReleaseEvent(event);
}

void UsageChart::leaveEvent(QEvent* event)
{
    // The pointer can leave the view without a last move outside the plot area, so the hover is
    // ended here as well.
    if (m_hover) {
        m_hover.reset();
        Q_EMIT hoverMoved();
        viewport()->update();
    }
    QChartView::leaveEvent(event);
}
