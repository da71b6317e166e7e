/*
 * Draws daily token use as a grid of squares with month names beneath, and keeps the colours, the
 * value table for assistive technology and the keyboard focus in step. rebuild() derives the grid
 * from the points and today's date, then renews the table and the focus. Before the mode, the
 * loading state or the points change, the colours on screen are copied so that the new ones can
 * fade in from them. Mouse, tooltip and keys all address a square by week and row. Choosing a day
 * only emits daySelected; the mark moves when setSelectedDay() is called.
 */
#include "ui/dashboard/usage/tokenactivityheatmap.h"

#include "support/datehelpers.h"
#include "support/tokenformat.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int monthGap = 8;
constexpr int monthRowHeight = 14;

// The order of the tests matters: a future square stays empty even while loading, and loading
// hides the level. Level 0 falls to the default, the plain hairline colour.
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

// Blends the four channels separately, alpha included: halfway between opacities 0.22 and 0.42 of
// one colour lies 0.32.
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
    , m_coloursShown(new QVAnimatedValue(1, this))
    , m_hoverGrowth(new QVAnimatedValue(0, this))
    , m_leftGrowth(new QVAnimatedValue(0, this))
{
    // Each step of an animation repaints the widget, since paintEvent() reads the values afresh.
    for (QVAnimatedValue* value : { m_coloursShown, m_hoverGrowth, m_leftGrowth })
        connect(value, &QVAnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    // Without tracking, moves arrive only while a button is held and hovering would go unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Token usage activity chart"));
    // Has to exist before rebuild(), which writes the table into it.
    m_values = ChartValues::attach(this, accessibleName(), {});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

// A day given to setToday() takes precedence; an invalid one brings back the system's date.
QDate TokenActivityHeatmap::today() const { return m_fixedToday.isValid() ? m_fixedToday : QDate::currentDate(); }

void TokenActivityHeatmap::setPoints(const QList<DailyUsagePoint>& points)
{
    if (points == m_points)
        return;
    // Only a change in the number of points fades in. New values for the same number of points
    // show at the next repaint.
    const bool arriving = points.size() != m_points.size();
    // Copied before the points change, because the colours are worked out from the current grid
    // and mode.
    const QList<QList<QColor>> from = shownFills();
    m_previousMode = m_mode; // the selected day's mark stays as it is
    m_points = points;
    rebuild();
    if (arriving)
        fadeFrom(from, QVMotion::reveal());
}

void TokenActivityHeatmap::setMode(TokenActivityMode mode)
{
    if (mode == m_mode)
        return;
    const QList<QList<QColor>> from = shownFills();
    // Kept so that paintEvent() can fade the selected day's mark in or out along with the colours.
    m_previousMode = m_mode;
    m_mode = mode;
    fadeFrom(from, QVMotion::state());
    // The table comes before the focus: focusSquare() picks a row by number, and what the rows
    // stand for depends on the mode.
    updateValues();
    if (m_focused)
        focusSquare(m_focused);
    update();
}

// Records the colours as they appear now, blended ones included, so a fade that interrupts another
// starts from what is on screen.
QList<QList<QColor>> TokenActivityHeatmap::shownFills() const
{
    QList<QList<QColor>> fills;
    const QList<QList<HeatmapDay>>& weeks = m_grid.weeks();
    for (int week = 0; week < weeks.size(); ++week) {
        QList<QColor>& days = fills.emplace_back();
        for (int row = 0; row < weeks.at(week).size(); ++row)
            days.append(shownFill(week, row));
    }
    return fills;
}

void TokenActivityHeatmap::fadeFrom(const QList<QList<QColor>>& fills, const QVAnimationSpec& spec)
{
    m_fromFills = fills;
    // The value has to return to 0 first, as the animation runs on from wherever it stands. A
    // hidden widget skips the fade and settles at 1.
    m_coloursShown->jumpTo(0);
    if (isVisible())
        m_coloursShown->animateTo(1, spec);
    else
        m_coloursShown->jumpTo(1);
}

QColor TokenActivityHeatmap::shownFill(int week, int row) const
{
    const std::optional<HeatmapDay> day = m_grid.square(week, row);
    if (!day)
        return Qt::transparent;
    const QColor fill = fillColor(m_grid.level(week, row, m_mode, m_loading), day->isFuture, m_loading);
    const qreal shown = std::clamp<qreal>(m_coloursShown->value(), 0, 1);
    if (shown >= 1)
        return fill;
    // The copied grid may be smaller than the new one; a square with no earlier colour takes its
    // final one at once.
    if (week >= m_fromFills.size() || row >= m_fromFills.at(week).size())
        return fill;
    return mixed(m_fromFills.at(week).at(row), fill, shown);
}

qreal TokenActivityHeatmap::coloursShown() const { return m_coloursShown->value(); }

qreal TokenActivityHeatmap::squareScale(int week, int row) const
{
    const QPair<int, int> square(week, row);
    // A square entered again while it is still shrinking is both the hovered and the left one, and
    // hovering wins. Full growth makes it 8 percent larger, half growth 4 percent.
    if (m_hovered == square)
        return 1 + 0.08 * m_hoverGrowth->value();
    if (m_left == square)
        return 1 + 0.08 * m_leftGrowth->value();
    return 1;
}

// A given square must exist in the grid, since its day is read unchecked; squareAt() returns no
// others. One leaving square is remembered, so an earlier one still shrinking drops to its normal
// size at once.
void TokenActivityHeatmap::setHovered(std::optional<QPair<int, int>> square)
{
    if (square == m_hovered)
        return;
    // A future square never grows.
    if (square && m_grid.square(square->first, square->second)->isFuture)
        square.reset();
    // Tested again because a future square has just become no square, which may be what was
    // hovered already.
    if (square == m_hovered)
        return;
    if (m_hovered) {
        m_left = m_hovered;
        // The leaving square takes over the growth it had reached: left at 0.6, it shrinks from
        // 0.6 instead of jumping to full size first.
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
    // Only the local date counts, so two moments of the same day are one selection.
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
    const QList<QList<QColor>> from = shownFills();
    // With both modes equal, the selected day's mark keeps its strength during the fade.
    m_previousMode = m_mode;
    m_loading = loading;
    fadeFrom(from, QVMotion::state());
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
    updateValues();
    // The focus keeps its place in the grid, not its date, so after a new week the same place may
    // hold another day. It moves to today if the place no longer exists.
    if (m_focused)
        focusSquare(m_grid.square(m_focused->first, m_focused->second) ? m_focused : squareOf(today()));
    update();
}

// Daily: a row per day up to today; the other modes: a row per week.
void TokenActivityHeatmap::updateValues()
{
    const QLocale locale;
    QList<QStringList> rows;
    const QList<QList<HeatmapDay>>& weeks = m_grid.weeks();
    if (m_mode == TokenActivityMode::Daily) {
        m_values->setTable({ QStringLiteral("Day"), QStringLiteral("Tokens") }, {});
        // Leaving out future days makes the rows run without gaps up to today, which focusSquare()
        // counts on when it turns a square into a row number.
        for (const QList<HeatmapDay>& week : weeks)
            for (const HeatmapDay& day : week)
                if (!day.isFuture)
                    rows.append({ DateHelpers::dateText(day.day, DateHelpers::DateForm::Full, locale),
                        TokenFormat::compact(day.tokens) });
        m_values->setRows(rows);
        return;
    }
    const bool weekly = m_mode == TokenActivityMode::Weekly;
    const QList<qint64>& totals = weekly ? m_grid.weeklyTotals() : m_grid.cumulativeTotals();
    // Stops at the shorter list, so neither is read past its end.
    for (qsizetype week = 0; week < weeks.size() && week < totals.size(); ++week) {
        const QString start = weeks.at(week).isEmpty()
            ? QString()
            : DateHelpers::dateText(weeks.at(week).constFirst().day, DateHelpers::DateForm::MonthDayYear, locale);
        rows.append({ (weekly ? QStringLiteral("Week of ") : QStringLiteral("Through the week of ")) + start,
            TokenFormat::compact(totals.at(week)) });
    }
    m_values->setTable({ weekly ? QStringLiteral("Week") : QStringLiteral("Through week"),
                           weekly ? QStringLiteral("Tokens") : QStringLiteral("Cumulative tokens") },
        rows);
}

// Searches from the last week backwards, as today, the day most often sought here, lies near the
// end. A day outside the grid gives no square.
std::optional<QPair<int, int>> TokenActivityHeatmap::squareOf(const QDate& day) const
{
    const QList<QList<HeatmapDay>>& weeks = m_grid.weeks();
    for (int week = int(weeks.size()) - 1; week >= 0; --week)
        for (int row = 0; row < weeks.at(week).size(); ++row)
            if (weeks.at(week).at(row).day == day)
                return QPair<int, int>(week, row);
    return std::nullopt;
}

void TokenActivityHeatmap::focusSquare(std::optional<QPair<int, int>> square)
{
    // A missing or future square is replaced by today's. If today is not in the grid either,
    // nothing is focused and the table has no current row.
    const std::optional<HeatmapDay> day = square ? m_grid.square(square->first, square->second) : std::nullopt;
    if (!day || day->isFuture)
        square = squareOf(today());
    m_focused = square;
    update();
    if (!m_focused) {
        m_values->setCurrentRow(-1);
        return;
    }
    const auto [week, row] = *m_focused;
    int index = week;
    // With full weeks of seven days, week 3 and row 2 give row 3 * 7 + 2 = 23 in Daily, but row 3
    // in the other modes.
    if (m_mode == TokenActivityMode::Daily) {
        // Rows count the days up to today, week by week.
        index = 0;
        const QList<QList<HeatmapDay>>& weeks = m_grid.weeks();
        for (int w = 0; w < week; ++w)
            index += int(weeks.at(w).size());
        index += row;
    }
    m_values->setCurrentRow(index);
    showFocusedTooltip();
}

void TokenActivityHeatmap::showFocusedTooltip()
{
    // Rebuilding and changing the mode also pass through here, and must not open a tooltip while
    // the keyboard is elsewhere.
    if (!hasFocus() || !m_focused)
        return;
    const auto [week, row] = *m_focused;
    // The tooltip opens 4 pixels below the square. Its empty rectangle ties it to no area, so
    // moving the mouse does not close it.
    const QRect at = squareRect(week, row).toAlignedRect();
    QToolTip::showText(
        mapToGlobal(at.bottomLeft() + QPoint(0, 4)), m_grid.tooltip(week, row, m_mode, QLocale()), this, QRect());
}

void TokenActivityHeatmap::chooseDay(int week, int row)
{
    // In the other modes a square stands for a week's figure, not for a day that could be chosen.
    if (m_mode != TokenActivityMode::Daily)
        return;
    // Noon is used to build the moment because a clock change can skip midnight; startOfDay() then
    // finds the day's real beginning.
    const std::optional<HeatmapDay> day = m_grid.square(week, row);
    if (day && !day->isFuture)
        Q_EMIT daySelected(DateHelpers::startOfDay(QDateTime(day->day, QTime(12, 0))));
}

void TokenActivityHeatmap::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The first focus in Daily starts at the selected day. If that day is not in the grid,
    // focusSquare() goes to today.
    if (!m_focused && m_mode == TokenActivityMode::Daily)
        m_focused = squareOf(m_selectedDay);
    // When the focus returns to the row that was already current, nothing has changed in the
    // table, so the row is announced explicitly.
    const int before = m_values->currentRow();
    focusSquare(m_focused);
    if (m_values->currentRow() == before)
        m_values->announceCurrentRow();
    // The focus change ends with events that close any tooltip: this one
    // opens once they are through.
    QMetaObject::invokeMethod(this, &TokenActivityHeatmap::showFocusedTooltip, Qt::QueuedConnection);
}

void TokenActivityHeatmap::focusOutEvent(QFocusEvent* event)
{
    // m_focused is kept, so coming back lands on the same square; the ring disappears because it
    // is drawn only while the widget has focus.
    QWidget::focusOutEvent(event);
    QToolTip::hideText();
    update();
}

void TokenActivityHeatmap::keyPressEvent(QKeyEvent* event)
{
    if (!m_focused) {
        QWidget::keyPressEvent(event);
        return;
    }
    // These are copies: the arrows clamp them at the grid's edges without wrapping, and the focus
    // moves only through focusSquare() at the end.
    auto [week, row] = *m_focused;
    switch (event->key()) {
    case Qt::Key_Left:
        week = std::max(0, week - 1);
        break;
    case Qt::Key_Right:
        week = std::min(m_grid.columnCount() - 1, week + 1);
        break;
    case Qt::Key_Up:
        row = std::max(0, row - 1);
        break;
    case Qt::Key_Down:
        row = std::min(TokenActivityGrid::rows - 1, row + 1);
        break;
    case Qt::Key_Home:
        week = 0;
        row = 0;
        break;
    case Qt::Key_End:
        // The last square may lie in the future, in which case focusSquare() turns it into
        // today's.
        week = m_grid.columnCount() - 1;
        row = TokenActivityGrid::rows - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Returns at once, since choosing a day leaves the focus where it is.
        chooseDay(week, row);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // A step past today lands on today: the future squares hold nothing to read.
    focusSquare(QPair<int, int>(week, row));
}

// Worked out from the current width at each call, so painting and hit testing follow a resize
// without stored geometry.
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
    // Has to come before the division: int() rounds towards zero, so a point just left of the grid
    // would count as column 0.
    if (position.x() < 0 || position.y() < 0)
        return std::nullopt;
    const int week = int(position.x() / pitch);
    const int row = int(position.y() / pitch);
    // The division also assigns the gap after a square to that square; the rectangle test turns
    // such points away.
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
    const qreal shown = std::clamp<qreal>(m_coloursShown->value(), 0, 1);
    for (int week = 0; week < weeks.size(); ++week) {
        for (int row = 0; row < weeks.at(week).size(); ++row) {
            const HeatmapDay& day = weeks.at(week).at(row);
            QRectF r = squareRect(week, row);
            // Grows or shrinks the square about its centre, so it stays in place and spreads into
            // the gaps.
            if (const qreal scale = squareScale(week, row); scale != 1) {
                const QPointF c = r.center();
                r = QRectF(c.x() - r.width() * scale / 2, c.y() - r.height() * scale / 2, r.width() * scale,
                    r.height() * scale);
            }
            const QColor fill = shown < 1
                ? shownFill(week, row)
                : fillColor(m_grid.level(week, row, m_mode, m_loading), day.isFuture, m_loading);
            if (fill.alpha() > 0)
                QVMaterial::fill(painter, r, 4, fill);
            // Only Daily marks the selected day; the mark fades with the mode.
            const qreal marked = (m_mode == TokenActivityMode::Daily ? shown : 0)
                + (m_previousMode == TokenActivityMode::Daily ? 1 - shown : 0);
            // Halfway measures add up: at shown 0.25 on the way from Daily to Weekly, marked is
            // 0.75 and the opacity 0.51. With Daily on both sides the sum stays at 1.
            if (marked > 0 && day.day == m_selectedDay)
                QVMaterial::strokeInside(
                    painter, r, 4, QVPalette::withOpacity(QVPalette::primary(), 0.68 * std::min<qreal>(marked, 1)), 1);
            if (hasFocus() && m_focused == QPair<int, int>(week, row))
                QVMaterial::strokeInside(painter, r.adjusted(-2, -2, 2, 2), 5, QVTheme::accent(), 1.5);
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
    // The width left over is split between the labels: 732 pixels less 292 of text leave 440, or
    // 40 for each of the 11 spaces between 12 names. In a narrow widget the space stops at 0, so
    // names do not overlap, and a single name avoids dividing by zero.
    const qreal space = n > 1 ? std::max(0.0, (width() - labelsWidth) / (n - 1)) : 0;
    qreal x = 0;
    for (const HeatmapMonth& month : std::as_const(m_months)) {
        const qreal w = metrics.horizontalAdvance(month.label);
        // The extra pixel keeps rounding from cutting off the last letter.
        painter.drawText(QRectF(x, y, w + 1, monthRowHeight), Qt::AlignLeft | Qt::AlignVCenter, month.label);
        x += w + space;
    }
}

bool TokenActivityHeatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Passing the square's rectangle makes the tooltip close once the pointer leaves that
        // square. In a gap any open tooltip is hidden.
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
    // A pointer in a gap gives no square, which ends the hover just as leaving the widget does.
    setHovered(squareAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void TokenActivityHeatmap::leaveEvent(QEvent* event)
{
    // No further move events come once the pointer is outside, so the hover has to be ended here.
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void TokenActivityHeatmap::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || m_mode != TokenActivityMode::Daily)
        return;
    // The square under the pointer at release counts, wherever the button was pressed.
    if (const auto at = squareAt(event->position()))
        chooseDay(at->first, at->second);
}
