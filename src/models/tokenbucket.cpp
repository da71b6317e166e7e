/*
 * Does the arithmetic on a bucket of token counters: merging, totals per platform, the breakdown
 * into shares, JSON in both directions, hashing and a short text. Sums and differences go through
 * two saturating helpers, so a result stops at the limits of qint64. A reader fills the plain
 * counters, may then mark the bucket as one long or fast request, and merges it into a running
 * bucket; the marked shares are added up beside the main counters, which still include them.
 */
#include "models/tokenbucket.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"
#include "support/tokenformat.h"

#include <QStringList>

#include <algorithm>
#include <limits>

qint64 TokenBucket::saturatingAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    // An addition overflows only when both operands have the same sign, so the sign of b alone
    // tells which limit was passed: the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

qint64 TokenBucket::saturatingSubtract(qint64 a, qint64 b)
{
    qint64 result = 0;
    // A subtraction overflows only when the signs differ. Taking away a negative b can only run
    // past the top, so 0 minus the minimum gives the maximum.
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

qint64 TokenBucket::billableTotal(AgentPlatform platform) const
{
    switch (platform) {
    case AgentPlatform::Zevev:
        return saturatingAdd(input, output);
    case AgentPlatform::Claude:
    case AgentPlatform::Cursor:
        break;
    }
    // The one-hour writes are left out of the sum because they are already part of cacheWrite.
    qint64 total = saturatingAdd(input, output);
    total = saturatingAdd(total, cacheRead);
    total = saturatingAdd(total, cacheWrite);
    return saturatingAdd(total, reasoning);
}

qint64 TokenBucket::value(BucketKind kind) const
{
    switch (kind) {
    case BucketKind::Input:
        return input;
    case BucketKind::Output:
        return output;
    case BucketKind::CacheRead:
        return cacheRead;
    case BucketKind::CacheWrite:
        return cacheWrite;
    case BucketKind::Reasoning:
        return reasoning;
    }
    return 0;
}

qint64 TokenBucket::mixPart(AgentPlatform platform, BucketKind kind) const
{
    // With input 100, cacheRead 60 and cacheWrite 10 the uncached part is 30. If the cached counts
    // exceed input the part is 0, so a share never goes negative.
    if (platform == AgentPlatform::Zevev && kind == BucketKind::Input)
        return std::max<qint64>(0, saturatingSubtract(saturatingSubtract(input, cacheRead), cacheWrite));
    return std::max<qint64>(0, value(kind));
}

TokenBucket& TokenBucket::add(const TokenBucket& other)
{
    input = saturatingAdd(input, other.input);
    output = saturatingAdd(output, other.output);
    cacheRead = saturatingAdd(cacheRead, other.cacheRead);
    cacheWrite = saturatingAdd(cacheWrite, other.cacheWrite);
    reasoning = saturatingAdd(reasoning, other.reasoning);
    cacheWriteHour = saturatingAdd(cacheWriteHour, other.cacheWriteHour);
    // The shares must be merged along with the counters, or the split between normal and
    // separately billed tokens would be lost in the sum.
    longRequests.add(other.longRequests);
    fastRequests.add(other.fastRequests);
    return *this;
}

void TokenBucket::Part::add(const Part& other)
{
    input = saturatingAdd(input, other.input);
    output = saturatingAdd(output, other.output);
    cacheRead = saturatingAdd(cacheRead, other.cacheRead);
    cacheWrite = saturatingAdd(cacheWrite, other.cacheWrite);
    cacheWriteHour = saturatingAdd(cacheWriteHour, other.cacheWriteHour);
}

// Takes a snapshot of the counters as they stand and replaces any earlier share, so call it once
// the counters are filled and before other requests are added. The values are positional and must
// follow the field order of Part, which has no reasoning counter.
void TokenBucket::markLongRequest() { longRequests = { input, output, cacheRead, cacheWrite, cacheWriteHour }; }

void TokenBucket::markFastRequest() { fastRequests = { input, output, cacheRead, cacheWrite, cacheWriteHour }; }

TokenBucket TokenBucket::sum(const TokenBucket& a, const TokenBucket& b)
{
    // Works on a copy, so neither argument changes.
    TokenBucket result = a;
    return result.add(b);
}

QJsonObject TokenBucket::toJson() const
{
    QJsonObject json {
        { QStringLiteral("input"), input },
        { QStringLiteral("output"), output },
        { QStringLiteral("cacheRead"), cacheRead },
        { QStringLiteral("cacheWrite"), cacheWrite },
        { QStringLiteral("reasoning"), reasoning },
    };
    // Written only when set; fromJson reads a missing key back as 0, so the round trip gives an
    // equal bucket.
    if (cacheWriteHour != 0)
        json.insert(QStringLiteral("cacheWriteHour"), cacheWriteHour);
    const auto insertPart = [&json](const QString& key, const Part& part) {
        if (part.isEmpty())
            return;
        json.insert(key,
            QJsonObject {
                { QStringLiteral("input"), part.input },
                { QStringLiteral("output"), part.output },
                { QStringLiteral("cacheRead"), part.cacheRead },
                { QStringLiteral("cacheWrite"), part.cacheWrite },
                { QStringLiteral("cacheWriteHour"), part.cacheWriteHour },
            });
    };
    insertPart(QStringLiteral("longRequests"), longRequests);
    insertPart(QStringLiteral("fastRequests"), fastRequests);
    return json;
}

Result<TokenBucket> TokenBucket::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("TokenBucket"));
    TokenBucket bucket;
    bucket.input = reader.integer(QStringLiteral("input"));
    bucket.output = reader.integer(QStringLiteral("output"));
    bucket.cacheRead = reader.integer(QStringLiteral("cacheRead"));
    bucket.cacheWrite = reader.integer(QStringLiteral("cacheWrite"));
    bucket.reasoning = reader.integer(QStringLiteral("reasoning"));
    bucket.cacheWriteHour = reader.optionalInteger(QStringLiteral("cacheWriteHour")).value_or(0);
    const auto readPart = [&json](const QString& key, Part& into) {
        const QJsonValue part = json.value(key);
        // A missing key also ends here, since its value is not an object, and the share keeps its
        // zeros.
        if (!part.isObject())
            return;
        ModelJsonReader partReader(part.toObject(), QStringLiteral("TokenBucket.") + key);
        into.input = partReader.optionalInteger(QStringLiteral("input")).value_or(0);
        into.output = partReader.optionalInteger(QStringLiteral("output")).value_or(0);
        into.cacheRead = partReader.optionalInteger(QStringLiteral("cacheRead")).value_or(0);
        into.cacheWrite = partReader.optionalInteger(QStringLiteral("cacheWrite")).value_or(0);
        into.cacheWriteHour = partReader.optionalInteger(QStringLiteral("cacheWriteHour")).value_or(0);
    };
    readPart(QStringLiteral("longRequests"), bucket.longRequests);
    readPart(QStringLiteral("fastRequests"), bucket.fastRequests);
    return reader.finish(bucket);
}

size_t qHash(const TokenBucket& bucket, size_t seed) noexcept
{
    // Of the two shares only input and output are hashed. Equal buckets still hash alike; buckets
    // that differ only in a share's cache counters collide and are told apart by operator==.
    return ModelHasher(seed)
        .add(bucket.input)
        .add(bucket.output)
        .add(bucket.cacheRead)
        .add(bucket.cacheWrite)
        .add(bucket.reasoning)
        .add(bucket.cacheWriteHour)
        .add(bucket.longRequests.input)
        .add(bucket.longRequests.output)
        .add(bucket.fastRequests.input)
        .add(bucket.fastRequests.output)
        .result();
}

QString TokenBucket::summary() const
{
    const std::pair<const char16_t*, qint64> counters[] = {
        { u"in ", input },
        { u"out ", output },
        { u"cache ", cacheRead },
        { u"write ", cacheWrite },
        { u"reason ", reasoning },
    };
    QStringList parts;
    for (const auto& [label, count] : counters) {
        // Negative counters are skipped like zeros, so a bucket with no positive counter ends up
        // as "0".
        if (count > 0)
            parts.append(QString::fromUtf16(label) + TokenFormat::compact(count));
    }
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(u" \u00b7 ");
}
