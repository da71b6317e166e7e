/*
 * Stores a usage history as JSON and reads it back, leaving the points' own fields to
 * DailyUsagePoint and field checks to ModelJsonReader.
 */
#include "models/profileusagehistory.h"

#include "models/modeljsonreader.h"

#include <QJsonArray>

QJsonObject ProfileUsageHistory::toJson() const
{
    QJsonArray list;
    for (const DailyUsagePoint& point : points)
        list.append(point.toJson());
    return { { QStringLiteral("points"), list }, { QStringLiteral("includesCursor"), includesCursor } };
}

Result<ProfileUsageHistory> ProfileUsageHistory::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("ProfileUsageHistory"));
    ProfileUsageHistory history;
    const QString pointsKey = QStringLiteral("points");
    // Points are appended in array order, so the oldest-first order written by toJson() is kept.
    for (const QJsonValue point : reader.array(pointsKey))
        history.points.append(reader.nested<DailyUsagePoint>(point, pointsKey));
    history.includesCursor = reader.boolean(QStringLiteral("includesCursor"));
    return reader.finish(history);
}
