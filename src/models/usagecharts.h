#pragma once

#include "models/agentsnapshot.h"
#include "models/chartpoints.h"
#include "models/dailyusagepoint.h"
#include "models/workingsample.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the chart cards of the Usage page show, derived from the store's
// values. "now" is passed in so that the day-dependent texts can be checked
// for any day.
namespace UsageCharts {

// The model's name as the views show it: its controls and invisible
// characters as escapes, and only its start and end when it is very long.
QString fullModelName(const QString& model);
// The same bound without the escapes, for text escaped as a whole (the snapshot command).
QString boundedModelName(const QString& model);
// The same, with every "claude-" and then every "gpt-" removed.
QString displayModelName(const QString& model);
// "Claude · sonnet-4-5": a row of the token mix.
QString bucketRowLabel(AgentPlatform platform, const QString& model);
// "Claude claude-sonnet-4-5": a model as assistive technology names it, the
// stored name kept whole.
QString accessibleModelName(AgentPlatform platform, const QString& model);

// One platform's figure of a day's totals or of a working sample.
qint64 platformCount(const DailyUsagePoint& point, AgentPlatform platform);
qint64 platformCount(const WorkingSample& sample, AgentPlatform platform);

// The estimated cost card and the Cursor context card of the Usage page.
std::optional<QString> costText(const AgentSnapshot& snapshot);
bool showsCursorContext(const QDateTime& selectedDay, const QDateTime& now);

// The 14-day trend.
enum class TrendContent { LoadingState, NoHistory, LoadingPlaceholder, NoTokens, Chart };
bool hasAnyBillablePoint(const QList<DailyUsagePoint>& points);
TrendContent trendContent(const QList<DailyUsagePoint>& points, bool loading);
QString trendSubtitle(const QList<DailyUsagePoint>& points, bool loading);
// The text of the loading or empty state; empty for the two chart contents.
QString trendStateText(TrendContent content);
// The point on the calendar day of `day`, if the trend holds it.
std::optional<int> trendIndexOfDay(const QList<DailyUsagePoint>& points, const QDateTime& day);

QString sparklineSubtitle(qsizetype samples);

QString platformBarsSubtitle(const QString& dayLabel);
QString platformBarsEmptyText(const QString& dayLabel);

// The model share donut: the billable models, or Cursor's models by
// context fill when no billable model is known; at most eight slices.
struct Donut {
    bool contextMode = false;
    QList<ModelSharePoint> slices;
    QString subtitle;
    QString emptyText; // when there are no slices
    QString centreValue;
    QString centreCaption;
};
Donut donut(const AgentSnapshot& snapshot, const QDateTime& selectedDay, const QDateTime& now);
constexpr int maxDonutSlices = 8;
// The donut's legend: each slice's display name, with its platform where two
// slices would read the same, and the full name where even that is shared.
QStringList legendNames(const QList<ModelSharePoint>& slices);

// The plan meters: "Cursor cycle" first when Cursor reports a percent.
QList<MeterPoint> planMeterPoints(const AgentSnapshot& snapshot);
QString planMetersSubtitle(const AgentSnapshot& snapshot);
// "43%": the percent rounded as printf's "%.0f" does.
QString percentLabel(double percent);

// Cursor context: the fill of a window in percent, 0 to 100.
double contextFillPercent(qint64 used, qint64 limit);
QString contextAnnotation(qint64 used, qint64 limit);
// The empty state when no session reports its fill.
QString contextEmptyText(const AgentSnapshot& snapshot);

} // namespace UsageCharts
