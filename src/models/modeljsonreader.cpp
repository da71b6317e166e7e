/*
 * Reads typed fields out of a JSON object and keeps the first thing that went wrong. Required
 * reads go through required() and return a filler such as 0 or an empty value once the reader has
 * failed; optional reads take an absent or null key as unset but still record a wrong type.
 * Callers can therefore read field after field and look at the outcome once, as long as they do
 * not trust values from a failed reader.
 */
#include "models/modeljsonreader.h"

#include <QTimeZone>

#include <cmath>

namespace ModelJson {

double secondsFromDate(const QDateTime& date) { return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0; }

// Rounds to the nearest millisecond, because the product can land just below a whole number and
// cutting it off would lose one. 1.5 gives 1500 ms, in UTC.
QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

} // namespace ModelJson

ModelJsonReader::ModelJsonReader(const QJsonObject& object, QString typeName)
    : m_object(object)
    , m_typeName(std::move(typeName))
{
}

// Later messages are dropped, so the text names the first cause, for example "AgentSession.id:
// missing".
void ModelJsonReader::fail(const QString& key, const QString& message)
{
    if (m_error.isEmpty())
        m_error = m_typeName + QStringLiteral(".") + key + QStringLiteral(": ") + message;
}

// Null counts as missing. The value is returned even then, so callers check ok() before using it.
QJsonValue ModelJsonReader::required(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        fail(key, QStringLiteral("missing"));
    return value;
}

std::optional<qint64> ModelJsonReader::integerValue(const QJsonValue& value, const QString& key)
{
    // Also true for whole numbers; a number written as a string is refused.
    if (!value.isDouble()) {
        fail(key, QStringLiteral("expected an integer"));
        return std::nullopt;
    }
    // toInteger() answers its default for anything that is not an exact
    // 64-bit integer; two different defaults tell that apart from a real 0/1.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // 7 gives 7 twice and passes; 7.5 gives 0 and 1, so it is refused instead of being rounded.
    if (a != b) {
        fail(key, QStringLiteral("expected an integer"));
        return std::nullopt;
    }
    return a;
}

std::optional<double> ModelJsonReader::numberValue(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble()) {
        fail(key, QStringLiteral("expected a number"));
        return std::nullopt;
    }
    return value.toDouble();
}

QString ModelJsonReader::string(const QString& key)
{
    const QJsonValue value = required(key);
    // ok() covers the whole reader, so an earlier failure on another key ends this read too.
    if (!ok())
        return {};
    if (!value.isString()) {
        fail(key, QStringLiteral("expected a string"));
        return {};
    }
    return value.toString();
}

// Does not look at ok(), so it still reads its key after an earlier failure.
std::optional<QString> ModelJsonReader::optionalString(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        fail(key, QStringLiteral("expected a string"));
        return std::nullopt;
    }
    return value.toString();
}

// A returned 0 is a real value only while ok() holds.
qint64 ModelJsonReader::integer(const QString& key)
{
    const QJsonValue value = required(key);
    if (!ok())
        return 0;
    return integerValue(value, key).value_or(0);
}

std::optional<qint64> ModelJsonReader::optionalInteger(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return integerValue(value, key);
}

double ModelJsonReader::number(const QString& key)
{
    const QJsonValue value = required(key);
    if (!ok())
        return 0;
    return numberValue(value, key).value_or(0);
}

std::optional<double> ModelJsonReader::optionalNumber(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return numberValue(value, key);
}

bool ModelJsonReader::boolean(const QString& key)
{
    const QJsonValue value = required(key);
    if (!ok())
        return false;
    // No conversion takes place: 1 and "true" are refused.
    if (!value.isBool()) {
        fail(key, QStringLiteral("expected true or false"));
        return false;
    }
    return value.toBool();
}

QDateTime ModelJsonReader::date(const QString& key)
{
    const double seconds = number(key);
    // Without this check the filler 0 from number() would turn into the start of 1970.
    if (!ok())
        return {};
    // llround() has no defined result for infinity or NaN.
    if (!std::isfinite(seconds)) {
        fail(key, QStringLiteral("not a date"));
        return {};
    }
    return ModelJson::dateFromSeconds(seconds);
}

std::optional<QDateTime> ModelJsonReader::optionalDate(const QString& key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Looks the key up again under the rules of a required date. After a failure the result holds
    // an invalid date and is not empty, so has_value() alone does not prove success.
    return date(key);
}

QJsonObject ModelJsonReader::object(const QString& key)
{
    const QJsonValue value = required(key);
    if (!ok())
        return {};
    if (!value.isObject()) {
        fail(key, QStringLiteral("expected an object"));
        return {};
    }
    return value.toObject();
}

// An empty list is valid. The elements are not checked here; that is left to the caller, as with
// nested().
QJsonArray ModelJsonReader::array(const QString& key)
{
    const QJsonValue value = required(key);
    if (!ok())
        return {};
    if (!value.isArray()) {
        fail(key, QStringLiteral("expected a list"));
        return {};
    }
    return value.toArray();
}
