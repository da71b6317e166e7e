/*
 * Reads fields out of parsed JSON objects without ever reporting an error, and turns JSON values
 * into text. Lookups try their keys in the caller's order, so the order sets which spelling wins.
 * Nothing here keeps state between calls.
 */
#include "chat/backends/jsonlookup.h"

#include <QJsonDocument>
#include <QLatin1StringView>
#include <QLocale>
#include <QUuid>

#include <cmath>

namespace JsonLookup {

std::optional<QString> string(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        // A key with a value of another type is passed over, not fatal: keys "text", "content" on
        // {"text": 5, "content": "a"} give "a".
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

QJsonObject object(const QJsonObject& object, const char* key)
{
    // A missing or mistyped field converts to an empty object, so nested lookups can be chained
    // without checks.
    return object.value(QLatin1StringView(key)).toObject();
}

std::optional<QJsonValue> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto it = object.constFind(QLatin1StringView(key));
        if (it != object.constEnd())
            return it.value();
    }
    return std::nullopt;
}

QStringList nonEmptyStrings(const QJsonArray& list)
{
    QStringList strings;
    for (const QJsonValue& value : list) {
        if (value.isString() && !value.toString().isEmpty())
            strings.append(value.toString());
    }
    return strings;
}

QString joinedTexts(const QJsonArray& list)
{
    QString text;
    for (const QJsonValue& element : list) {
        // Elements that are not objects become empty ones here and add no text.
        const QJsonValue part = element.toObject().value(QLatin1StringView("text"));
        if (part.isString())
            text += part.toString();
    }
    return text;
}

QString textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        // Indented output ends in a newline, which the trim removes.
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 9e15 a double holds whole numbers exactly and the cast cannot overflow: 3.0 gives
        // "3", while 0.5 and 1e16 go on to the shortest form.
        if (std::abs(number) < 9e15 && number == std::trunc(number))
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

} // namespace JsonLookup
