#pragma once

#include "support/result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON form of the monitoring value types, shared by the stores and the
// caches that persist them:
// - field names are the types' field names; an absent optional is left out
//   (null reads back as absent);
// - enumerations are written as their raw values;
// - token counters and counts are JSON integers (64-bit, exact);
// - dates are seconds since the Unix epoch (1970-01-01T00:00:00Z) as a
//   double, millisecond-exact, and read back in UTC.
// Doubles that are not finite cannot be written in JSON; they come out as null.
namespace ModelJson {

double secondsFromDate(const QDateTime& date);
QDateTime dateFromSeconds(double seconds);

} // namespace ModelJson

// Reads the fields of one JSON object and keeps the first failure, so a
// decoder can read every field and check once at the end.
class ModelJsonReader final {
public:
    ModelJsonReader(const QJsonObject& object, QString typeName);

    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    qint64 integer(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    double number(const QString& key);
    std::optional<double> optionalNumber(const QString& key);
    bool boolean(const QString& key);
    QDateTime date(const QString& key);
    std::optional<QDateTime> optionalDate(const QString& key);
    QJsonObject object(const QString& key);
    QJsonArray array(const QString& key);

    // An enumeration written as its raw value, decoded by `fromRawValue`.
    template <typename E, typename F> E enumeration(const QString& key, F fromRawValue, E fallback)
    {
        const QString raw = string(key);
        if (!ok())
            return fallback;
        if (const std::optional<E> value = fromRawValue(raw))
            return *value;
        fail(key, QStringLiteral("unknown value \"") + raw + QStringLiteral("\""));
        return fallback;
    }

    // A value type's own decoding of a nested object.
    template <typename T> T nested(const QJsonValue& value, const QString& key)
    {
        if (!value.isObject()) {
            fail(key, QStringLiteral("expected an object"));
            return T {};
        }
        return take(T::fromJson(value.toObject()), key);
    }
    template <typename T> T nested(const QString& key) { return nested<T>(m_object.value(key), key); }
    template <typename T> std::optional<T> optionalNested(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return nested<T>(value, key);
    }
    template <typename T> T take(Result<T> result, const QString& key)
    {
        if (result.ok())
            return std::move(result).value();
        fail(key, result.error());
        return T {};
    }

    // Reads a JSON number as an exact 64-bit integer.
    std::optional<qint64> integerValue(const QJsonValue& value, const QString& key);
    std::optional<double> numberValue(const QJsonValue& value, const QString& key);

    void fail(const QString& key, const QString& message);
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    template <typename T> Result<T> finish(T value) const
    {
        if (!ok())
            return Result<T>::failure(m_error);
        return value;
    }

private:
    QJsonValue required(const QString& key);

    QJsonObject m_object;
    QString m_typeName;
    QString m_error;
};
