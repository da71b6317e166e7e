/*
 * Writes the plan meters to JSON, reads them back and hashes them, keeping an absent meter
 * distinct from one at 0: toJson omits it and fromJson accepts the missing key.
 */
#include "models/planmeters.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"

QJsonObject PlanMeters::toJson() const
{
    QJsonObject json;
    // Tests presence, not the value, so a meter at 0 is still written.
    if (fiveHour)
        json.insert(QStringLiteral("fiveHour"), *fiveHour);
    if (sevenDay)
        json.insert(QStringLiteral("sevenDay"), *sevenDay);
    if (extra)
        json.insert(QStringLiteral("extra"), *extra);
    return json;
}

Result<PlanMeters> PlanMeters::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("PlanMeters"));
    PlanMeters meters;
    meters.fiveHour = reader.optionalNumber(QStringLiteral("fiveHour"));
    meters.sevenDay = reader.optionalNumber(QStringLiteral("sevenDay"));
    meters.extra = reader.optionalNumber(QStringLiteral("extra"));
    return reader.finish(meters);
}

size_t qHash(const PlanMeters& meters, size_t seed) noexcept
{
    return ModelHasher(seed).add(meters.fiveHour).add(meters.sevenDay).add(meters.extra).result();
}
