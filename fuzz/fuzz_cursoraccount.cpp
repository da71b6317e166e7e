#include "collectors/cursoraccountreplies.h"

#include <cstddef>
#include <cstdint>

// The Cursor account service's replies: a page of usage events read as a
// day's usage and as per-day totals, and the current period's meters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto json = CursorAccountReplies::parseJson(bytes);
    if (!json || !json->isObject())
        return 0;
    const QJsonObject body = json->toObject();
    CursorAccountReplies::reportedTotal(body);
    const QJsonArray events = CursorAccountReplies::eventsOf(body);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1765670400000, Qt::UTC);
    CursorAccountUsage::DayUsage usage;
    CursorAccountReplies::addDayEvents(usage, events, start, start.addDays(1));
    CursorAccountUsage::DailyTotals totals;
    CursorAccountReplies::addRangeEvents(totals, events, start.addDays(-30), start.addDays(1));
    CursorAccountReplies::periodMeters(body);
    return 0;
}
