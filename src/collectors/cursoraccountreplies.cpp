/*
 * Reads the account service's JSON replies into usage totals and plan meters. A reply goes through
 * parseJson(), a page's list through eventsOf(), and the events then into addDayEvents() or
 * addRangeEvents(), which add to totals the caller passes in, so each page must be given once. The
 * helpers at the top accept numbers sent either as JSON numbers or as text. Token counts that
 * cannot be read become 0, whereas times, costs and money amounts stay absent, so that unknown is
 * not mistaken for zero.
 */
#include "collectors/cursoraccountreplies.h"

#include "collectors/collectorparsing.h"
#include "support/datehelpers.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace {

using DayUsage = CursorAccountUsage::DayUsage;

// A JSON document of any kind; nothing when the bytes are not JSON.
std::optional<QJsonValue> parseJsonValue(const QByteArray& bytes)
{
    QJsonParseError error;
    // The brackets let a bare value such as 42 be parsed like an object or array. The size test
    // then turns down empty input, which becomes an empty array, and "1,2", which becomes two
    // values.
    const QJsonDocument document = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

// A floating-point number as the whole text (no surrounding white space).
std::optional<double> doubleFromText(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A count from a JSON number or a text of digits. 12.7 gives 12, "123" gives 123, and "12.5", a
// missing field or a number out of range gives 0.
qint64 intValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Exact when the service sent an integer that fits.
        const qint64 a = value.toInteger(0);
        // toInteger() returns its default when the number is no exact integer, so two different
        // defaults reveal that case: 0 gives 0 and 0, but 12.7 gives 0 and 1.
        const qint64 b = value.toInteger(1);
        if (a == b)
            return a;
        const double truncated = std::trunc(value.toDouble());
        // The limit is 2^63 as a double, excluded above and allowed below, so the cast stays
        // defined.
        if (std::isfinite(truncated) && truncated >= -9.2233720368547758e18 && truncated < 9.2233720368547758e18)
            return static_cast<qint64>(truncated);
        return 0;
    }
    if (value.isString())
        return CollectorParsing::parseDecimalInteger(value.toString()).value_or(0);
    return 0;
}

std::optional<double> doubleValue(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional(value.toDouble()) : std::nullopt;
    if (value.isString())
        return doubleFromText(value.toString());
    return std::nullopt;
}

// 1.7e9 is read as seconds and 1.7e12 as milliseconds. The result is in local time, like that of
// the text form in timestampDate().
std::optional<QDateTime> dateFromEpochNumber(double v)
{
    // Beyond the year 275,000 no timestamp is real.
    constexpr double maxMs = 8.64e15;
    double ms = 0;
    if (v > 1e12)
        ms = v;
    else if (v > 1e9)
        ms = v * 1000;
    else
        return std::nullopt;
    if (ms > maxMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms));
}

std::optional<QDateTime> timestampDate(const QJsonValue& value)
{
    if (value.isDouble())
        return dateFromEpochNumber(value.toDouble());
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // A numeric text is settled here, even when it is too small to be a date; the calendar form is
    // tried only for other texts.
    if (const std::optional<double> number = doubleFromText(text))
        return dateFromEpochNumber(*number);
    // The zone is required, because Qt would read a text without one as local time. The pattern
    // checks only the shape; a month of 13 passes it and fails isValid().
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!internetDateTime.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toLocalTime();
}

QJsonObject objectOrEmpty(const QJsonValue& value) { return value.isObject() ? value.toObject() : QJsonObject(); }

TokenBucket tokensOf(const QJsonObject& usage)
{
    TokenBucket bucket;
    bucket.input = intValue(usage.value(QLatin1String("inputTokens")));
    bucket.output = intValue(usage.value(QLatin1String("outputTokens")));
    bucket.cacheRead = intValue(usage.value(QLatin1String("cacheReadTokens")));
    bucket.cacheWrite = intValue(usage.value(QLatin1String("cacheWriteTokens")));
    return bucket;
}

// Added with saturatingAdd() rather than plain addition, as the counts come from outside and could
// overflow.
qint64 tokenSum(const TokenBucket& bucket)
{
    return TokenBucket::saturatingAdd(TokenBucket::saturatingAdd(bucket.input, bucket.output),
        TokenBucket::saturatingAdd(bucket.cacheRead, bucket.cacheWrite));
}

void addCost(DayUsage& usage, const QString& model, const QJsonObject& tokenUsage, const TokenBucket& tokens)
{
    // An event without tokens adds no cost, and its missing price does not make the day's cost
    // incomplete.
    if (tokenSum(tokens) < 1)
        return;
    const std::optional<double> cents = doubleValue(tokenUsage.value(QLatin1String("totalCents")));
    if (!cents) {
        // One event with tokens but no readable price marks the whole day, and nothing here sets
        // the flag back.
        usage.rawCostIsComplete = false;
        return;
    }
    // The service reports cents: 250 adds 2.5 dollars.
    usage.rawCostUSDByModel[model] += *cents / 100.0;
}

} // namespace

namespace CursorAccountReplies {

std::optional<QJsonValue> parseJson(const QByteArray& bytes) { return parseJsonValue(bytes); }

// The reported number of events in the range, when the page carries one.
std::optional<qint64> reportedTotal(const QJsonObject& page)
{
    const QJsonValue total = page.value(QLatin1String("totalUsageEventsCount"));
    // Only a JSON number counts here. intValue() alone would turn a missing total into 0, which
    // reads as an empty range.
    if (!total.isDouble())
        return std::nullopt;
    return intValue(total);
}

QJsonArray eventsOf(const QJsonObject& page)
{
    const QJsonValue events = page.value(QLatin1String("usageEventsDisplay"));
    return events.isArray() ? events.toArray() : QJsonArray();
}

void addDayEvents(DayUsage& usage, const QJsonArray& events, const QDateTime& start, const QDateTime& end)
{
    for (const QJsonValue& item : events) {
        const QJsonObject event = objectOrEmpty(item);
        const QJsonValue modelValue = event.value(QLatin1String("model"));
        QString model = modelValue.isString() ? modelValue.toString().trimmed() : QString();
        if (model.isEmpty())
            model = QStringLiteral("unknown");
        const QJsonObject tokenUsage = objectOrEmpty(event.value(QLatin1String("tokenUsage")));
        const TokenBucket tokens = tokensOf(tokenUsage);
        const std::optional<QDateTime> at = timestampDate(event.value(QLatin1String("timestamp")));
        // The service also answers with events just outside the range asked
        // for: they belong to the neighbouring day. An event without a time
        // cannot be placed and stays with the day it was asked for.
        if (at && !(start <= *at && *at < end))
            continue;
        usage.byModel[model].add(tokens);
        if (at)
            usage.hourlyByModel[model][DateHelpers::startOfHour(*at)].add(tokens);
        addCost(usage, model, tokenUsage, tokens);
    }
    // Counts what the page held, including the events skipped above, not what was added.
    usage.eventCount += events.size();
}

void addRangeEvents(
    CursorAccountUsage::DailyTotals& totals, const QJsonArray& events, const QDateTime& start, const QDateTime& end)
{
    for (const QJsonValue& item : events) {
        const QJsonObject event = objectOrEmpty(item);
        const std::optional<QDateTime> at = timestampDate(event.value(QLatin1String("timestamp")));
        // Unlike in addDayEvents(), an event without a time is dropped, since there is no day to
        // file it under.
        if (!at || *at < start || !(*at < end))
            continue;
        const qint64 tokens = tokenSum(tokensOf(objectOrEmpty(event.value(QLatin1String("tokenUsage")))));
        // Events without tokens create no entry, so a day missing from byDay had no usage among
        // the events added.
        if (tokens >= 1) {
            qint64& day = totals.byDay[DateHelpers::startOfDay(*at)];
            day = TokenBucket::saturatingAdd(day, tokens);
        }
    }
    totals.eventCount += events.size();
}

CursorAccountUsage::PeriodMeters periodMeters(const QJsonObject& body)
{
    const QJsonObject plan = objectOrEmpty(body.value(QLatin1String("planUsage")));
    // Amounts of money the service left out stay unknown rather than zero.
    const auto cents = [&plan](const char* key) -> std::optional<qint64> {
        const QJsonValue value = plan.value(QLatin1String(key));
        // intValue() answers 0 for text it cannot read, so such text is ruled out first: "1234"
        // gives 1234 and "12.5" gives nothing.
        if (value.isDouble() || (value.isString() && CollectorParsing::parseDecimalInteger(value.toString())))
            return intValue(value);
        return std::nullopt;
    };
    CursorAccountUsage::PeriodMeters meters;
    meters.totalPercentUsed = doubleValue(plan.value(QLatin1String("totalPercentUsed")));
    const QJsonValue message = body.value(QLatin1String("displayMessage"));
    if (message.isString())
        meters.displayMessage = message.toString();
    meters.includedSpendCents = cents("includedSpend");
    meters.limitCents = cents("limit");
    meters.remainingCents = cents("remaining");
    return meters;
}

} // namespace CursorAccountReplies
