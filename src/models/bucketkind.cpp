/*
 * Gives a token counter its stored text and its shown name, and finds the counter for a stored
 * text. The two texts are separate, so a label can change without touching stored data. A new
 * counter needs a case in both switches and an entry in allCases, which the lookup walks.
 */
#include "models/bucketkind.h"

namespace BucketKinds {

QString rawValue(BucketKind kind)
{
    switch (kind) {
    case BucketKind::Input:
        return QStringLiteral("input");
    case BucketKind::Output:
        return QStringLiteral("output");
    case BucketKind::CacheRead:
        return QStringLiteral("cacheRead");
    case BucketKind::CacheWrite:
        return QStringLiteral("cacheWrite");
    case BucketKind::Reasoning:
        return QStringLiteral("reasoning");
    }
    return {};
}

// "cacheRead" is found, while "cacheread" and the shown name "Cache read" give nothing.
std::optional<BucketKind> fromRawValue(QStringView raw)
{
    for (const BucketKind kind : allCases) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString displayName(BucketKind kind)
{
    switch (kind) {
    case BucketKind::Input:
        return QStringLiteral("Input");
    case BucketKind::Output:
        return QStringLiteral("Output");
    case BucketKind::CacheRead:
        return QStringLiteral("Cache read");
    case BucketKind::CacheWrite:
        return QStringLiteral("Cache write");
    case BucketKind::Reasoning:
        return QStringLiteral("Reasoning");
    }
    return {};
}

} // namespace BucketKinds
