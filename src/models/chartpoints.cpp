/*
 * Builds the text ids of chart points and hashes the chart records. The hashes take in fields that
 * equality also compares, so equal records hash alike.
 */
#include "models/chartpoints.h"

#include "models/modelhasher.h"

// Cursor, "m-1" and CacheRead give "cursor-m-1-cacheRead". A model name may contain hyphens
// itself, so the id is not meant to be split again.
QString ModelTokenPoint::id() const
{
    return AgentPlatforms::rawValue(platform) + u'-' + model + u'-' + BucketKinds::rawValue(bucket);
}

QString ModelSharePoint::id() const { return AgentPlatforms::rawValue(platform) + u'-' + model; }

size_t qHash(const ContextBarPoint& point, size_t seed) noexcept
{
    // The optional model adds a presence flag first, which keeps unset apart from empty.
    return ModelHasher(seed).add(point.id).add(point.name).add(point.used).add(point.limit).add(point.model).result();
}

size_t qHash(const ModelUsageRow& row, size_t seed) noexcept
{
    return ModelHasher(seed)
        .add(row.id)
        .add(row.platform)
        .add(row.model)
        .add(row.tokens)
        .add(row.reportedRawCostUSD)
        .result();
}

// The id is not mixed in, as it follows from platform, model and bucket.
size_t qHash(const ModelTokenPoint& point, size_t seed) noexcept
{
    return ModelHasher(seed).add(point.platform).add(point.model).add(point.bucket).add(point.value).result();
}

size_t qHash(const MeterPoint& point, size_t seed) noexcept
{
    return ModelHasher(seed).add(point.label).add(point.percent).result();
}

size_t qHash(const PlatformTokenPoint& point, size_t seed) noexcept
{
    return ModelHasher(seed).add(point.platform).add(point.total).result();
}

size_t qHash(const ModelSharePoint& point, size_t seed) noexcept
{
    return ModelHasher(seed).add(point.platform).add(point.model).add(point.total).result();
}

size_t qHash(const ModelHourlyUsagePoint& point, size_t seed) noexcept
{
    return ModelHasher(seed).add(point.hour).add(point.platform).add(point.tokens).result();
}
