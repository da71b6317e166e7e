/*
 * Turns Cursor's plan meters into JSON and back, and hashes them. All five values are optional on
 * both sides: an unset one is left out when writing, and an absent or null key reads as unset.
 */
#include "models/cursorplanmeters.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"

QJsonObject CursorPlanMeters::toJson() const
{
    QJsonObject json;
    // A reported 0 is set and therefore written.
    if (totalPercentUsed)
        json.insert(QStringLiteral("totalPercentUsed"), *totalPercentUsed);
    if (displayMessage)
        json.insert(QStringLiteral("displayMessage"), *displayMessage);
    if (includedSpendCents)
        json.insert(QStringLiteral("includedSpendCents"), *includedSpendCents);
    if (limitCents)
        json.insert(QStringLiteral("limitCents"), *limitCents);
    if (remainingCents)
        json.insert(QStringLiteral("remainingCents"), *remainingCents);
    return json;
}

// An empty object is valid and gives meters with nothing set; a value of the wrong type is
// recorded as an error instead of being taken as unset.
Result<CursorPlanMeters> CursorPlanMeters::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("CursorPlanMeters"));
    CursorPlanMeters meters;
    meters.totalPercentUsed = reader.optionalNumber(QStringLiteral("totalPercentUsed"));
    meters.displayMessage = reader.optionalString(QStringLiteral("displayMessage"));
    // Cents must be whole numbers: 1250 is accepted, 12.5 is refused.
    meters.includedSpendCents = reader.optionalInteger(QStringLiteral("includedSpendCents"));
    meters.limitCents = reader.optionalInteger(QStringLiteral("limitCents"));
    meters.remainingCents = reader.optionalInteger(QStringLiteral("remainingCents"));
    return reader.finish(meters);
}

size_t qHash(const CursorPlanMeters& meters, size_t seed) noexcept
{
    return ModelHasher(seed)
        .add(meters.totalPercentUsed)
        .add(meters.displayMessage)
        .add(meters.includedSpendCents)
        .add(meters.limitCents)
        .add(meters.remainingCents)
        .result();
}
