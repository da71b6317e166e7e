#include "ui/dashboard/usage/tokenactivityheatmap.h"

#include "support/datehelpers.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int monthGap = 8;
constexpr int monthRowHeight = 14;

QColor fillColor(int level, bool future, bool loading)
{
    if (future)
        return Qt::transparent;
    if (loading)
        return QVPalette::withOpacity(QVCanvas::hairline(), 0.72);
    switch (level) {
    case 1:
        return QVPalette::withOpacity(QVTheme::accent(), 0.22);
    case 2:
        return QVPalette::withOpacity(QVTheme::accent(), 0.42);
    case 3:
        return QVPalette::withOpacity(QVTheme::accent(), 0.68);
    case 4:
        return QVTheme::accent();
    default:
        return QVCanvas::hairline();
    }
}

} // namespace

TokenActivityHeatmap::TokenActivityHeatmap(QWidget* parent)
    : QWidget(parent)
    , m_grid({}, QDate::currentDate())
{
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Token usage activity chart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

QDate TokenActivityHeatmap::today() const { return m_fixedToday.isValid() ? m_fixedToday : QDate::currentDate(); }

void TokenActivityHeatmap::setPoints(const QList<DailyUsagePoint>& points)
{
    if (points == m_points)
        return;
    m_points = points;
    rebuild();
}

void TokenActivityHeatmap::setMode(TokenActivityMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    update();
}

void TokenActivityHeatmap::setSelectedDay(const QDateTime& day)
{
    const QDate date = day.toLocalTime().date();
    if (date == m_selectedDay)
        return;
    m_selectedDay = date;
    update();
}

void TokenActivityHeatmap::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    update();
}

void TokenActivityHeatmap::setToday(const QDate& today)
{
    m_fixedToday = today;
    rebuild();
}

void TokenActivityHeatmap::rebuild()
{
    m_grid = TokenActivityGrid(m_points, today());
    m_months = m_grid.monthLabels(QLocale());
    update();
}

int TokenActivityHeatmap::squareSide() const
{
    return TokenActivityGrid::squareSide(width(), m_grid.columnCount(), gap);
}

QRectF TokenActivityHeatmap::squareRect(int week, int row) const
{
    const int side = squareSide();
    return QRectF(week * (side + gap), row * (side + gap), side, side);
}

std::optional<QPair<int, int>> TokenActivityHeatmap::squareAt(const QPointF& position) const
{
    const qreal pitch = squareSide() + gap;
    if (position.x() < 0 || position.y() < 0)
        return std::nullopt;
    const int week = int(position.x() / pitch);
    const int row = int(position.y() / pitch);
    if (!m_grid.square(week, row) || !squareRect(week, row).contains(position))
        return std::nullopt;
    return QPair<int, int>(week, row);
}

QSize TokenActivityHeatmap::sizeHint() const { return QSize(732, gridHeight + monthGap + monthRowHeight); }
QSize TokenActivityHeatmap::minimumSizeHint() const { return QSize(100, gridHeight + monthGap + monthRowHeight); }

void TokenActivityHeatmap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QList<HeatmapDay>>& weeks = m_grid.weeks();
    for (int week = 0; week < weeks.size(); ++week) {
        for (int row = 0; row < weeks.at(week).size(); ++row) {
            const HeatmapDay& day = weeks.at(week).at(row);
            QRectF r = squareRect(week, row);
            if (m_hovered == QPair<int, int>(week, row) && !day.isFuture) {
                const QPointF c = r.center();
                r = QRectF(c.x() - r.width() * 0.54, c.y() - r.height() * 0.54, r.width() * 1.08, r.height() * 1.08);
            }
            const QColor fill = fillColor(m_grid.level(week, row, m_mode, m_loading), day.isFuture, m_loading);
            if (fill.alpha() > 0)
                QVMaterial::fill(painter, r, 4, fill);
            if (m_mode == TokenActivityMode::Daily && day.day == m_selectedDay)
                QVMaterial::strokeInside(painter, r, 4, QVPalette::withOpacity(QVPalette::primary(), 0.68), 1);
        }
    }
    // Month names spread evenly from the leading to the trailing edge.
    painter.setFont(QVFont::style(QVFont::TextStyle::Caption2));
    painter.setPen(QVPalette::tertiary());
    const qreal y = gridHeight + monthGap;
    const qsizetype n = m_months.size();
    if (n == 0)
        return;
    const QFontMetricsF metrics(painter.font());
    qreal labelsWidth = 0;
    for (const HeatmapMonth& month : std::as_const(m_months))
        labelsWidth += metrics.horizontalAdvance(month.label);
    const qreal space = n > 1 ? std::max(0.0, (width() - labelsWidth) / (n - 1)) : 0;
    qreal x = 0;
    for (const HeatmapMonth& month : std::as_const(m_months)) {
        const qreal w = metrics.horizontalAdvance(month.label);
        painter.drawText(QRectF(x, y, w + 1, monthRowHeight), Qt::AlignLeft | Qt::AlignVCenter, month.label);
        x += w + space;
    }
}

bool TokenActivityHeatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto at = squareAt(help->pos()))
            QToolTip::showText(help->globalPos(), m_grid.tooltip(at->first, at->second, m_mode, QLocale()), this,
                squareRect(at->first, at->second).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TokenActivityHeatmap::mouseMoveEvent(QMouseEvent* event)
{
    const auto at = squareAt(event->position());
    if (at != m_hovered) {
        m_hovered = at;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TokenActivityHeatmap::leaveEvent(QEvent* event)
{
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void TokenActivityHeatmap::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || m_mode != TokenActivityMode::Daily)
        return;
    const auto at = squareAt(event->position());
    if (!at)
        return;
    const std::optional<HeatmapDay> day = m_grid.square(at->first, at->second);
    if (day && !day->isFuture)
        Q_EMIT daySelected(DateHelpers::startOfDay(QDateTime(day->day, QTime(12, 0))));
}
