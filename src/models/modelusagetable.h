#pragma once

#include "models/bucketkind.h"
#include "models/chartpoints.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// The per-model table: its two measures of a row, its sort, its texts and
// the layout of the token mix bar.
namespace ModelUsageTable {

enum class SortKey { Model, Total, Cost, Input, Output, CacheRead, CacheWrite, Reasoning };

// The header's state machine: a click on the active column flips the
// direction, a click on another column makes it active, ascending.
struct SortState {
    SortKey key = SortKey::Total;
    bool ascending = false;

    void click(SortKey clicked);
    bool operator==(const SortState&) const = default;
};

constexpr int compactRowLimit = 8;

// Input + output for Zevev, all five counters otherwise.
qint64 rowTotal(const ModelUsageRow& row);
// The reported cost, else (not for Cursor) the list-price cost; unknown
// without either.
std::optional<double> rowCost(const ModelUsageRow& row);
// Stable: rows with equal values keep their order in both directions.
QList<ModelUsageRow> sorted(const QList<ModelUsageRow>& rows, const SortState& sort);
// Sorted, and in compact mode cut to the first eight.
QList<ModelUsageRow> visibleRows(const QList<ModelUsageRow>& rows, const SortState& sort, bool compact);

QString costText(const ModelUsageRow& row); // "~$0.450" or "—"
QString tokenText(qint64 count); // compact, "—" for 0
QString accessibilityLabel(const ModelUsageRow& row);
QString compactSubtitle(qsizetype allRows, const QString& dayLabel);
QString emptyText(bool prefersCursorPrimary, const QString& dayLabel);

// One coloured segment of the mix bar, in the bar's own x.
struct MixSegment {
    BucketKind kind = BucketKind::Input;
    double x = 0;
    double width = 0;
    bool operator==(const MixSegment&) const = default;
};
constexpr double mixSegmentGap = 1;
// What the mix bar divides by: the five parts of the whole (see TokenBucket::mixPart).
qint64 mixTotal(AgentPlatform platform, const TokenBucket& tokens);
constexpr double mixSegmentMinWidth = 2;
// Segments in counter order, each at least 2 wide and 1 apart; counters
// below 1 are left out. Every platform divides by all five counters.
QList<MixSegment> mixSegments(AgentPlatform platform, const TokenBucket& tokens, double width);
// The bar `progress` (0 to 1) of the way from one set of segments to another:
// each counter's segment moves and resizes; one present at only one end grows
// from, or shrinks to, nothing where it starts.
QList<MixSegment> mixSegmentsBetween(const QList<MixSegment>& from, const QList<MixSegment>& to, double progress);

} // namespace ModelUsageTable

// The hourly sheet of one model on one day.
namespace HourlyUsage {

bool hasUsage(const QList<ModelHourlyUsagePoint>& points);
// The point whose hour contains `instant`; none outside the day.
std::optional<int> focusedIndex(const QList<ModelHourlyUsagePoint>& points, const QDateTime& instant);
// "Friday, December 12, 2025" in `locale`.
QString formattedDay(const QDateTime& day, const QLocale& locale);
// "3 PM" or "15" as the locale writes an hour alone.
QString hourLabel(const QDateTime& hour, const QLocale& locale);
QString focusText(const ModelHourlyUsagePoint& point, const QLocale& locale);
QString accessibilityLabel(const QString& model, const QDateTime& day, const QLocale& locale);

} // namespace HourlyUsage
