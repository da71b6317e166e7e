/*
 * Turns a sample into JSON, back again and into a hash. The reader is handed the same five keys
 * that toJson writes, so a key renamed on one side must be renamed on the other.
 */
#include "models/workingsample.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"

QJsonObject WorkingSample::toJson() const
{
    return {
        { QStringLiteral("at"), ModelJson::secondsFromDate(at) },
        { QStringLiteral("working"), working },
        { QStringLiteral("claude"), claude },
        { QStringLiteral("cursor"), cursor },
        { QStringLiteral("zevev"), zevev },
    };
}

Result<WorkingSample> WorkingSample::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("WorkingSample"));
    WorkingSample sample;
    sample.at = reader.date(QStringLiteral("at"));
    sample.working = reader.integer(QStringLiteral("working"));
    sample.claude = reader.integer(QStringLiteral("claude"));
    sample.cursor = reader.integer(QStringLiteral("cursor"));
    sample.zevev = reader.integer(QStringLiteral("zevev"));
    return reader.finish(sample);
}

// Covers the same five fields as the defaulted operator==, so equal samples hash alike; the order
// of the add calls is part of the result.
size_t qHash(const WorkingSample& sample, size_t seed) noexcept
{
    return ModelHasher(seed)
        .add(sample.at)
        .add(sample.working)
        .add(sample.claude)
        .add(sample.cursor)
        .add(sample.zevev)
        .result();
}
