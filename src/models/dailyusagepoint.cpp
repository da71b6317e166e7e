/*
 * Turns one day's token counts into JSON and back, and hashes them. The four keys are written
 * unconditionally and required when reading, so a missing platform is an error and not a zero.
 */
#include "models/dailyusagepoint.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"

QJsonObject DailyUsagePoint::toJson() const
{
    return {
        { QStringLiteral("day"), ModelJson::secondsFromDate(day) },
        { QStringLiteral("claude"), claude },
        { QStringLiteral("zevev"), zevev },
        { QStringLiteral("cursor"), cursor },
    };
}

Result<DailyUsagePoint> DailyUsagePoint::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("DailyUsagePoint"));
    DailyUsagePoint point;
    // Comes back in UTC, not local time; it is the same instant, so the point still compares
    // equal.
    point.day = reader.date(QStringLiteral("day"));
    point.claude = reader.integer(QStringLiteral("claude"));
    point.zevev = reader.integer(QStringLiteral("zevev"));
    point.cursor = reader.integer(QStringLiteral("cursor"));
    return reader.finish(point);
}

size_t qHash(const DailyUsagePoint& point, size_t seed) noexcept
{
    return ModelHasher(seed).add(point.day).add(point.claude).add(point.zevev).add(point.cursor).result();
}
