#include "ui/dashboard/usage/tokenactivityheatmap.h"

#include "support/datehelpers.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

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

QColor mixed(const QColor& from, const QColor& to, qreal t)
{
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
        lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

} // namespace

TokenActivityHeatmap::TokenActivityHeatmap(QWidget* parent)
    : QWidget(parent)
    , m_grid({}, QDate::currentDate())
    , m_modeShown(new QVAnimatedValue(1, this))
    , m_hoverGrowth(new QVAnimatedValue(0, this))
    , m_leftGrowth(new QVAnimatedValue(0, this))
{
    for (QVAnimatedValue* value : { m_modeShown, m_hoverGrowth, m_leftGrowth })
        connect(value, &QVAnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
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
    m_previousMode = m_mode;
    m_mode = mode;
    if (isVisible()) {
        m_modeShown->jumpTo(0);
        m_modeShown->animateTo(1, QVMotion::state());
    }
    update();
}

qreal TokenActivityHeatmap::modeShown() const { return m_modeShown->value(); }

qreal TokenActivityHeatmap::squareScale(int week, int row) const
{
    const QPair<int, int> square(week, row);
    if (m_hovered == square)
        return 1 + 0.08 * m_hoverGrowth->value();
    if (m_left == square)
        return 1 + 0.08 * m_leftGrowth->value();
    return 1;
}

void TokenActivityHeatmap::setHovered(std::optional<QPair<int, int>> square)
{
    if (square == m_hovered)
        return;
    // A future square never grows.
    if (square && m_grid.square(square->first, square->second)->isFuture)
        square.reset();
    if (square == m_hovered)
        return;
    if (m_hovered) {
        m_left = m_hovered;
        m_leftGrowth->jumpTo(m_hoverGrowth->value());
        m_leftGrowth->animateTo(0, QVMotion::hover());
    }
    m_hovered = square;
    m_hoverGrowth->jumpTo(0);
    if (m_hovered)
        m_hoverGrowth->animateTo(1, QVMotion::hover());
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
    const qreal shown = std::clamp<qreal>(m_modeShown->value(), 0, 1);
    for (int week = 0; week < weeks.size(); ++week) {
        for (int row = 0; row < weeks.at(week).size(); ++row) {
            const HeatmapDay& day = weeks.at(week).at(row);
            QRectF r = squareRect(week, row);
            if (const qreal scale = squareScale(week, row); scale != 1) {
                const QPointF c = r.center();
                r = QRectF(c.x() - r.width() * scale / 2, c.y() - r.height() * scale / 2, r.width() * scale,
                    r.height() * scale);
            }
            QColor fill = fillColor(m_grid.level(week, row, m_mode, m_loading), day.isFuture, m_loading);
            if (shown < 1) {
                fill = mixed(fillColor(m_grid.level(week, row, m_previousMode, m_loading), day.isFuture, m_loading),
                    fill, shown);
            }
            if (fill.alpha() > 0)
                QVMaterial::fill(painter, r, 4, fill);
            // Only Daily marks the selected day; the mark fades with the mode.
            const qreal marked = (m_mode == TokenActivityMode::Daily ? shown : 0)
                + (m_previousMode == TokenActivityMode::Daily ? 1 - shown : 0);
            if (marked > 0 && day.day == m_selectedDay)
                QVMaterial::strokeInside(
                    painter, r, 4, QVPalette::withOpacity(QVPalette::primary(), 0.68 * std::min<qreal>(marked, 1)), 1);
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
    setHovered(squareAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void TokenActivityHeatmap::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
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
