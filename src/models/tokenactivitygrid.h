#pragma once

#include "models/dailyusagepoint.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

enum class TokenActivityMode { Daily, Weekly, Cumulative };

namespace TokenActivityModes {
inline constexpr TokenActivityMode allCases[]
    = { TokenActivityMode::Daily, TokenActivityMode::Weekly, TokenActivityMode::Cumulative };
QString rawValue(TokenActivityMode mode);
std::optional<TokenActivityMode> fromRawValue(QStringView raw);
QString title(TokenActivityMode mode);
} // namespace TokenActivityModes

struct HeatmapDay {
    QDate day;
    qint64 tokens = 0;
    bool isFuture = false;
    bool operator==(const HeatmapDay&) const = default;
};

struct HeatmapMonth {
    QDate day; // the first of the month
    QString label;
    bool operator==(const HeatmapMonth&) const = default;
};

// The 52-week grid of the token heatmap: week columns from Sunday to
// Saturday, the last column the week of `today`, and what each square and
// column shows in each mode. Built once per draw from the day totals.
class TokenActivityGrid final {
public:
    static constexpr int defaultColumns = 52;
    static constexpr int rows = 7;

    TokenActivityGrid(const QList<DailyUsagePoint>& points, const QDate& today, int columns = defaultColumns);

    QDate gridStart() const { return m_gridStart; }
    int columnCount() const { return int(m_weeks.size()); }
    const QList<QList<HeatmapDay>>& weeks() const { return m_weeks; }
    const QList<qint64>& weeklyTotals() const { return m_weekly; }
    const QList<qint64>& cumulativeTotals() const { return m_cumulative; }
    qint64 maxDayTotal() const { return m_maxDay; }

    // 0 to 4; 0 outside the grid and while loading.
    int level(int week, int row, TokenActivityMode mode, bool loading) const;
    // Empty outside the grid.
    QString tooltip(int week, int row, TokenActivityMode mode, const QLocale& locale) const;
    std::optional<HeatmapDay> square(int week, int row) const;
    // The newest twelve month names from gridStart to today.
    QList<HeatmapMonth> monthLabels(const QLocale& locale) const;

    // The side of a square for a grid area `width` wide: at least 5.
    static int squareSide(double width, int columns, double gap);

private:
    QDate m_today;
    QDate m_gridStart;
    QList<QList<HeatmapDay>> m_weeks;
    QList<qint64> m_weekly;
    QList<qint64> m_cumulative;
    qint64 m_maxDay = 0;
};
