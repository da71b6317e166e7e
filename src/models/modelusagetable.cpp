/*
 * Turns per-model usage rows into sorted lists, cell texts and mix bar layouts, and answers
 * questions about the hours of one model. The table's sort and texts read a row's total and cost
 * through rowTotal and rowCost, so order and wording rest on the same figures. The mix bar has its
 * own path: mixTotal gives the divisor, mixSegments the positions, and mixSegmentsBetween blends
 * two finished layouts. Apart from SortState, which changes on a click, the functions keep nothing
 * between calls.
 */
#include "models/modelusagetable.h"

#include "models/tokencost.h"
#include "models/usagecharts.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"

#include <algorithm>

namespace ModelUsageTable {

void SortState::click(SortKey clicked)
{
    if (clicked == key) {
        // From the default (Total, descending), a click on Total gives ascending; a further click
        // on Model then gives Model, ascending, whatever the direction was before.
        ascending = !ascending;
        return;
    }
    key = clicked;
    ascending = true;
}

qint64 rowTotal(const ModelUsageRow& row) { return row.tokens.billableTotal(row.platform); }

std::optional<double> rowCost(const ModelUsageRow& row)
{
    if (row.reportedRawCostUSD)
        return row.reportedRawCostUSD;
    // Comes after the reported cost, so a Cursor row that carries one still shows it; just the
    // estimate is withheld.
    if (row.platform == AgentPlatform::Cursor)
        return std::nullopt;
    return TokenCost::estimatedCostUSD(row.platform, row.model, row.tokens, row.pricingDay);
}

namespace {

    // Counters compare as integers: as doubles, neighbouring totals above 2^53
    // would tie.
    qint64 counterValue(const ModelUsageRow& row, SortKey key)
    {
        switch (key) {
        case SortKey::Input:
            return row.tokens.input;
        case SortKey::Output:
            return row.tokens.output;
        case SortKey::CacheRead:
            return row.tokens.cacheRead;
        case SortKey::CacheWrite:
            return row.tokens.cacheWrite;
        case SortKey::Reasoning:
            return row.tokens.reasoning;
        default:
            // Total lands here. Model and Cost would too, but sorted() handles both before it
            // calls this.
            return rowTotal(row);
        }
    }

} // namespace

QList<ModelUsageRow> sorted(const QList<ModelUsageRow>& rows, const SortState& sort)
{
    QList<ModelUsageRow> result = rows;
    if (sort.key == SortKey::Model) {
        // Plain code-unit order of the stored names, not a locale collation.
        std::stable_sort(result.begin(), result.end(), [&sort](const ModelUsageRow& a, const ModelUsageRow& b) {
            // Descending swaps the operands instead of negating the result: a negated "less" would
            // be true for equal names, which breaks the ordering std::stable_sort requires and the
            // stability promised in the header.
            return sort.ascending ? a.model < b.model : b.model < a.model;
        });
        return result;
    }
    if (sort.key == SortKey::Cost) {
        // An unknown cost counts as -1, below every known cost.
        std::stable_sort(result.begin(), result.end(), [&sort](const ModelUsageRow& a, const ModelUsageRow& b) {
            // With costs 0.5, unknown and 2, ascending gives unknown, 0.5, 2 and descending gives
            // 2, 0.5, unknown.
            const double ca = rowCost(a).value_or(-1.0);
            const double cb = rowCost(b).value_or(-1.0);
            return sort.ascending ? ca < cb : cb < ca;
        });
        return result;
    }
    std::stable_sort(result.begin(), result.end(), [&sort](const ModelUsageRow& a, const ModelUsageRow& b) {
        const qint64 va = counterValue(a, sort.key);
        const qint64 vb = counterValue(b, sort.key);
        return sort.ascending ? va < vb : vb < va;
    });
    return result;
}

QList<ModelUsageRow> visibleRows(const QList<ModelUsageRow>& rows, const SortState& sort, bool compact)
{
    // The sort must come before the cut: compact mode shows the first eight of the current order,
    // so flipping the direction can bring in different rows, not just reverse the same eight.
    QList<ModelUsageRow> result = sorted(rows, sort);
    if (compact && result.size() > compactRowLimit)
        result.resize(compactRowLimit);
    return result;
}

QString costText(const ModelUsageRow& row)
{
    const std::optional<double> cost = rowCost(row);
    // Tests whether a cost is present, not its amount, so a known cost of zero is still written as
    // an amount.
    return cost ? u'~' + TokenFormat::usd(*cost) : QStringLiteral("\u2014");
}

QString tokenText(qint64 count) { return count == 0 ? QStringLiteral("\u2014") : TokenFormat::compact(count); }

QString accessibilityLabel(const ModelUsageRow& row)
{
    QString label = UsageCharts::accessibleModelName(row.platform, row.model) + QStringLiteral(", ")
        + TokenFormat::compact(rowTotal(row)) + QStringLiteral(" tokens");
    // An unknown cost drops the whole phrase, so the label ends after the token count.
    if (const std::optional<double> cost = rowCost(row))
        label += QStringLiteral(", estimated raw cost ") + TokenFormat::usd(*cost);
    return label;
}

QString compactSubtitle(qsizetype allRows, const QString& dayLabel)
{
    return QString::number(allRows) + QStringLiteral(" billable models \u00b7 ") + dayLabel;
}

QString emptyText(bool prefersCursorPrimary, const QString& dayLabel)
{
    if (prefersCursorPrimary)
        return QStringLiteral("No Claude/Zevev billable models \u2014 see Cursor context on Overview");
    return QStringLiteral("No billable model usage for ") + dayLabel;
}

qint64 mixTotal(AgentPlatform platform, const TokenBucket& tokens)
{
    qint64 total = 0;
    // Adds through saturatingAdd rather than +, since overflow of a signed 64-bit sum is undefined
    // in C++.
    for (BucketKind kind : BucketKinds::allCases)
        total = TokenBucket::saturatingAdd(total, tokens.mixPart(platform, kind));
    return total;
}

QList<MixSegment> mixSegments(AgentPlatform platform, const TokenBucket& tokens, double width)
{
    // The floor of 1 keeps the division below defined when the bucket is empty; in that case the
    // loop skips every counter and the list stays empty.
    const double divisor = double(std::max<qint64>(1, mixTotal(platform, tokens)));
    QList<MixSegment> segments;
    double x = 0;
    for (BucketKind kind : BucketKinds::allCases) {
        const qint64 value = tokens.mixPart(platform, kind);
        if (value < 1)
            continue;
        // The gap goes in front of a segment that follows a drawn one, so a skipped counter leaves
        // no double gap. With width 100 and parts 30, 0 and 70, the first segment covers 0 to 30
        // and the next starts at 31.
        if (!segments.isEmpty())
            x += mixSegmentGap;
        const double w = std::max(mixSegmentMinWidth, width * double(value) / divisor);
        segments.append(MixSegment { kind, x, w });
        x += w;
    }
    return segments;
}

QList<MixSegment> mixSegmentsBetween(const QList<MixSegment>& from, const QList<MixSegment>& to, double progress)
{
    // The ends return the given lists untouched, free of rounding, and progress outside 0 to 1 is
    // held at the nearer end.
    if (progress <= 0)
        return from;
    if (progress >= 1)
        return to;
    // Where a counter stands in a bar: its segment, or no width just after the segments before it.
    const auto placed = [](const QList<MixSegment>& segments, BucketKind kind) {
        // Walks the counters in bar order and remembers where the next segment would start. If the
        // first counter covers 0 to 30 and the second is absent, the second is placed at 31 with
        // width 0.
        double x = 0;
        for (BucketKind each : BucketKinds::allCases) {
            const auto found = std::find_if(
                segments.begin(), segments.end(), [each](const MixSegment& s) { return s.kind == each; });
            if (each == kind)
                return found != segments.end() ? *found : MixSegment { kind, x, 0 };
            if (found != segments.end())
                x = found->x + found->width + mixSegmentGap;
        }
        return MixSegment { kind, x, 0 };
    };
    QList<MixSegment> between;
    for (BucketKind kind : BucketKinds::allCases) {
        const MixSegment a = placed(from, kind);
        const MixSegment b = placed(to, kind);
        // A counter absent from both bars has width 0 at each end and is dropped. One that grows
        // from 0 to 40 is 10 wide at progress 0.25.
        const double width = a.width + (b.width - a.width) * progress;
        if (width > 0)
            between.append(MixSegment { kind, a.x + (b.x - a.x) * progress, width });
    }
    return between;
}

} // namespace ModelUsageTable

namespace HourlyUsage {

bool hasUsage(const QList<ModelHourlyUsagePoint>& points)
{
    return std::any_of(points.cbegin(), points.cend(),
        [](const ModelHourlyUsagePoint& p) { return p.tokens.billableTotal(p.platform) > 0; });
}

std::optional<int> focusedIndex(const QList<ModelHourlyUsagePoint>& points, const QDateTime& instant)
{
    if (!instant.isValid())
        return std::nullopt;
    // The bar that covers the instant, not the nearest hour start: 10:40 is
    // in the 10:00 bar. An hour ends where the next one starts, the last at
    // the end of its hour.
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        // Relies on points in ascending hour order: going backwards, the first start at or before
        // the instant is the latest such start.
        const QDateTime& start = points.at(i).hour;
        if (start <= instant) {
            const QDateTime end = i + 1 < points.size() ? points.at(i + 1).hour : start.addSecs(3600);
            // With ascending points this can fail just for the last one, as a later start at or
            // before the instant would have matched already. A last bar at 23:00 covers 23:59 but
            // not the following midnight.
            return instant < end ? std::optional<int>(int(i)) : std::nullopt;
        }
    }
    return std::nullopt;
}

QString formattedDay(const QDateTime& day, const QLocale& locale)
{
    return DateHelpers::dateText(day.toLocalTime().date(), DateHelpers::DateForm::Full, locale);
}

QString hourLabel(const QDateTime& hour, const QLocale& locale)
{
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Qt time formats mark AM/PM with an "a" or "A", so its presence tells a 12-hour locale from a
    // 24-hour one.
    const bool twelveHour = timeFormat.contains(u'a', Qt::CaseInsensitive);
    const QTime time = hour.toLocalTime().time();
    // The 24-hour form is padded and the other is not: nine in the morning reads "09" or "9 AM".
    return twelveHour ? locale.toString(time, QStringLiteral("h AP")) : locale.toString(time, QStringLiteral("HH"));
}

QString focusText(const ModelHourlyUsagePoint& point, const QLocale& locale)
{
    return hourLabel(point.hour, locale) + QStringLiteral(" \u00b7 ")
        + TokenFormat::compact(point.tokens.billableTotal(point.platform));
}

QString accessibilityLabel(const QString& model, const QDateTime& day, const QLocale& locale)
{
    return QStringLiteral("Hourly token usage for ") + UsageCharts::fullModelName(model) + QStringLiteral(" on ")
        + formattedDay(day, locale);
}

} // namespace HourlyUsage
