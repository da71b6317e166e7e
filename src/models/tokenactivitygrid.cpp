/*
 * Arranges daily token totals in week columns and answers what a square shows. The constructor
 * does the summing once: it fills m_weeks, m_weekly and m_cumulative in step, one entry per
 * column. level(), tooltip() and monthLabels() work from what it stored, and the mode picks the
 * daily, weekly or running figures. square() is the bounds check that level() and tooltip() rely
 * on before they index the totals.
 */
#include "models/tokenactivitygrid.h"

#include "models/profileactivity.h"
#include "models/tokenbucket.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace TokenActivityModes {

QString rawValue(TokenActivityMode mode)
{
    switch (mode) {
    case TokenActivityMode::Daily:
        return QStringLiteral("daily");
    case TokenActivityMode::Weekly:
        return QStringLiteral("weekly");
    case TokenActivityMode::Cumulative:
        return QStringLiteral("cumulative");
    }
    return {};
}

// Searches through rawValue(), so the two directions cannot drift apart; the match is exact,
// including case.
std::optional<TokenActivityMode> fromRawValue(QStringView raw)
{
    for (TokenActivityMode mode : allCases) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

QString title(TokenActivityMode mode)
{
    switch (mode) {
    case TokenActivityMode::Daily:
        return QStringLiteral("Daily");
    case TokenActivityMode::Weekly:
        return QStringLiteral("Weekly");
    case TokenActivityMode::Cumulative:
        return QStringLiteral("Cumulative");
    }
    return {};
}

} // namespace TokenActivityModes

TokenActivityGrid::TokenActivityGrid(const QList<DailyUsagePoint>& points, const QDate& today, int columns)
    : m_today(today)
{
    columns = std::max(1, columns);
    // Rows are weekdays from Sunday, whatever the locale's first weekday.
    const QDate weekStart = today.addDays(-(today.dayOfWeek() % 7));
    // Today falls in the last column. On a Wednesday (3) the week starts three days back, on a
    // Sunday (7 % 7 = 0) it starts today; 52 columns then begin 51 weeks earlier.
    m_gridStart = weekStart.addDays(-qint64(columns - 1) * rows);

    QHash<QDate, qint64> byDay;
    for (const DailyUsagePoint& point : points) {
        const qint64 total = ProfileActivity::dayTotal(point);
        byDay[point.day.toLocalTime().date()] += total;
        m_maxDay = std::max(m_maxDay, total);
    }

    qint64 running = 0;
    m_weeks.reserve(columns);
    for (int week = 0; week < columns; ++week) {
        QList<HeatmapDay> column;
        column.reserve(rows);
        qint64 sum = 0;
        for (int row = 0; row < rows; ++row) {
            const QDate day = m_gridStart.addDays(qint64(week) * rows + row);
            const qint64 tokens = byDay.value(day);
            // Days after today still get a square, which keeps the columns complete; the flag
            // tells them apart.
            column.append(HeatmapDay { day, tokens, day > today });
            sum = TokenBucket::saturatingAdd(sum, tokens);
        }
        m_weeks.append(column);
        m_weekly.append(sum);
        running = TokenBucket::saturatingAdd(running, sum);
        m_cumulative.append(running);
    }
}

std::optional<HeatmapDay> TokenActivityGrid::square(int week, int row) const
{
    if (week < 0 || week >= m_weeks.size() || row < 0 || row >= m_weeks.at(week).size())
        return std::nullopt;
    return m_weeks.at(week).at(row);
}

int TokenActivityGrid::level(int week, int row, TokenActivityMode mode, bool loading) const
{
    const std::optional<HeatmapDay> cell = square(week, row);
    if (!cell || loading)
        return 0;
    if (mode == TokenActivityMode::Daily) {
        if (cell->tokens <= 0 || m_maxDay <= 0)
            return 0;
        const double r = double(cell->tokens) / double(m_maxDay);
        // The bounds are strict: with m_maxDay at 100, 76 tokens give 4, 75 give 3, 50 give 2 and
        // 25 or fewer give 1.
        return r > 0.75 ? 4 : r > 0.5 ? 3 : r > 0.25 ? 2 : 1;
    }
    const QList<qint64>& totals = mode == TokenActivityMode::Weekly ? m_weekly : m_cumulative;
    const qint64 largest = totals.isEmpty() ? 0 : *std::max_element(totals.cbegin(), totals.cend());
    if (largest <= 0)
        return 0;
    const qint64 v = totals.at(week);
    // Weekly and cumulative columns fill from the bottom. With 7 rows, a largest total of 100 and
    // a value of 30, ceil(2.1) fills 3 squares, rows 4 to 6; rounding up keeps small totals
    // visible.
    const int filled = v <= 0 ? 0 : std::max(1, int(std::ceil(rows * (double(v) / double(largest)))));
    return row >= rows - filled ? 4 : 0;
}

QString TokenActivityGrid::tooltip(int week, int row, TokenActivityMode mode, const QLocale& locale) const
{
    const std::optional<HeatmapDay> cell = square(week, row);
    if (!cell)
        return {};
    if (cell->isFuture)
        return QStringLiteral("Future date");
    const QString weekOf
        = DateHelpers::dateText(m_weeks.at(week).constFirst().day, DateHelpers::DateForm::MonthDayYear, locale);
    switch (mode) {
    case TokenActivityMode::Daily:
        return TokenFormat::compact(cell->tokens) + QStringLiteral(" tokens on ")
            + DateHelpers::dateText(cell->day, DateHelpers::DateForm::Full, locale);
    case TokenActivityMode::Weekly:
        return TokenFormat::compact(m_weekly.at(week)) + QStringLiteral(" tokens during the week of ") + weekOf;
    case TokenActivityMode::Cumulative:
        return TokenFormat::compact(m_cumulative.at(week)) + QStringLiteral(" cumulative tokens through the week of ")
            + weekOf;
    }
    return {};
}

QList<HeatmapMonth> TokenActivityGrid::monthLabels(const QLocale& locale) const
{
    QList<HeatmapMonth> labels;
    if (m_today < m_gridStart)
        return labels;
    QDate cursor = m_gridStart;
    while (cursor.isValid() && cursor <= m_today) {
        const QDate first(cursor.year(), cursor.month(), 1);
        if (!first.isValid())
            break;
        if (labels.isEmpty() || labels.constLast().day != first)
            labels.append(HeatmapMonth { first, locale.toString(first, QStringLiteral("MMM")) });
        // The first pass may start mid-month; from here on the cursor stands on the first of a
        // month, so each month is visited once.
        cursor = first.addMonths(1);
    }
    // A grid about a year wide can touch thirteen months, which would name one month at both ends;
    // the oldest go.
    if (labels.size() > 12)
        labels = labels.mid(labels.size() - 12);
    return labels;
}

int TokenActivityGrid::squareSide(double width, int columns, double gap)
{
    columns = std::max(1, columns);
    // For a width of 728, 52 columns and a gap of 3, (728 - 153) / 52 = 11.06 gives 11. The
    // minimum of 5 takes precedence, so a narrow width can be exceeded.
    return std::max(5, int(std::floor((width - (columns - 1) * gap) / columns)));
}
