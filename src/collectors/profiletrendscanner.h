#pragma once

#include "collectors/logfiles.h"
#include "collectors/profilebytescan.h"
#include "models/dailyusagepoint.h"
#include "models/profileusagehistory.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>

#include <functional>
#include <optional>
#include <vector>

class UsageAggregator;

// The requested local days of a long-period scan and a fast lookup of the
// day that holds an instant.
struct ProfileDayIndex {
    QList<QDateTime> days;
    qint64 startEpoch = 0; // seconds since 1970 of the first day start
    qint64 endEpoch = 0; // exclusive end of the last day
    std::vector<qint64> epochs;

    ProfileDayIndex(const QList<QDateTime>& days, const QDateTime& end);
    // The position in `days` of the day holding the instant, if it is in the period.
    std::optional<int> dayContaining(qint64 epoch) const;
};

// One token total per local day for Claude, Zevev and Cursor over a long
// period (the 14-day trend, the year's heatmap). The agents' logs are scanned
// as bytes, up to four files at a time; Cursor's totals come from its account.
class ProfileTrendScanner final {
public:
    // Cursor's tokens per local day start from the first day through the
    // last, or nothing when the account cannot tell.
    using CursorDailyTotals = std::function<QFuture<std::optional<QMap<QDateTime, qint64>>>(
        const QDateTime& from, const QDateTime& through)>;

    // Cursor's totals come from its account service unless given here.
    explicit ProfileTrendScanner(UsageAggregator& aggregator, CursorDailyTotals cursorTotals = accountDailyTotals());

    // Cursor's account service as a source of daily totals.
    static CursorDailyTotals accountDailyTotals();

    QFuture<ProfileUsageHistory> collectProfileTrendAsync(int lastDays);
    // The local part on the usage queue: one point per day, cursor 0.
    QFuture<QList<DailyUsagePoint>> collectLocalProfileTrendAsync(const QList<QDateTime>& days);
    static QList<DailyUsagePoint> collectLocalProfileTrend(const QList<QDateTime>& days);

    // Per position of the index's days.
    static std::vector<qint64> scanClaudeDailyTotals(const ProfileDayIndex& index);
    static std::vector<qint64> scanZevevDailyTotals(const ProfileDayIndex& index);
    // Transcripts modified at or after the instant, largest first.
    static QList<LogFileInfo> claudeProfileFiles(const QDateTime& modifiedSince);

    // Worker count for a number of files and processors.
    static int workerCount(qsizetype files, int processors);

private:
    UsageAggregator& m_aggregator;
    CursorDailyTotals m_cursorTotals;
};
