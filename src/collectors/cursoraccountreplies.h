#pragma once

#include "collectors/cursoraccountusage.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// The readers of the Cursor account service's replies, apart from the HTTP
// calls that fetch them. Every reader is lenient: a missing or mistyped field
// counts as absent.
namespace CursorAccountReplies {

// A JSON document of any kind; none when the bytes are not JSON.
std::optional<QJsonValue> parseJson(const QByteArray& bytes);

// The reported number of events in the range, when the page carries one.
std::optional<qint64> reportedTotal(const QJsonObject& page);
// The page's usage events (none when it has no list).
QJsonArray eventsOf(const QJsonObject& page);

// Adds one page's events to a day's usage; hours only for events in
// [start, end).
void addDayEvents(
    CursorAccountUsage::DayUsage& usage, const QJsonArray& events, const QDateTime& start, const QDateTime& end);
// Adds one page's events in [start, end) to the per-day totals.
void addRangeEvents(
    CursorAccountUsage::DailyTotals& totals, const QJsonArray& events, const QDateTime& start, const QDateTime& end);

// The current period's meters from the reply's object.
CursorAccountUsage::PeriodMeters periodMeters(const QJsonObject& body);

} // namespace CursorAccountReplies
