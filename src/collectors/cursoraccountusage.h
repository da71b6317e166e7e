#pragma once

#include "models/cursorplanmeters.h"
#include "models/tokenbucket.h"

#include <QDateTime>
#include <QFuture>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Client of Cursor's account usage service: the day's tokens and reported
// cost per model, tokens per day over a range, and the billing-cycle meters.
// It signs in with the token Cursor keeps in its state database. Every fetch
// runs on the client's own worker threads and never blocks the caller; a
// failure of any kind gives an absent result. A day's answer is reused for
// 45 seconds, the meters for 120.
class CursorAccountUsage final {
public:
    struct DayUsage {
        // Every event of the day, per model.
        QMap<QString, TokenBucket> byModel;
        // The events that lie inside the day, per model and local hour start.
        QMap<QString, QMap<QDateTime, TokenBucket>> hourlyByModel;
        // Reported cost per model in US dollars; a model none of whose
        // events carried a cost has no entry.
        QMap<QString, double> rawCostUSDByModel;
        // False when an event with tokens came without a readable cost, or
        // when the day itself is incomplete.
        bool rawCostIsComplete = true;
        qint64 eventCount = 0;
        // False when paging ended before the whole day arrived: the page
        // limit, a page that was not an object, or a full page without a
        // reported total.
        bool isComplete = true;

        bool operator==(const DayUsage&) const = default;
    };

    struct DailyTotals {
        // Local day start → the day's tokens.
        QMap<QDateTime, qint64> byDay;
        qint64 eventCount = 0;

        bool operator==(const DailyTotals&) const = default;
    };

    using PeriodMeters = CursorPlanMeters;

    CursorAccountUsage() = delete;

    static QFuture<std::optional<DayUsage>> fetchDay(const QDateTime& date);
    // `from` and `through` are instants inside the first and the last day.
    static QFuture<std::optional<DailyTotals>> fetchDailyTotals(const QDateTime& from, const QDateTime& through);
    static QFuture<std::optional<PeriodMeters>> fetchPeriodMeters();

    // The setting that holds the service's base address; the environment
    // variable VANTREL_CURSOR_API_BASE overrides it.
    static QString baseAddressKey();
    static QString defaultBaseAddress();
    static QString baseAddress();

    // Ends every request in flight (their results are absent). Runs by
    // itself when the application quits.
    static void cancelAll();

    struct TestHooks {
        int requestTimeoutMs = 30'000;
        // The clock of the caches; the system clock when empty.
        std::function<QDateTime()> now;
    };
    // Empties both caches and installs the hooks.
    static void resetForTesting(TestHooks hooks);
};
