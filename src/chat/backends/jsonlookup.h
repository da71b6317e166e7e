#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

// Lenient reads of agents' JSON lines: a field is looked up by a short list
// of alternative keys, and a missing or mistyped field counts as absent.
namespace JsonLookup {

// The value of the first key that holds a string, even an empty one.
std::optional<QString> string(const QJsonObject& object, std::initializer_list<const char*> keys);
// The first key's object, or an empty one.
QJsonObject object(const QJsonObject& object, const char* key);
// The value of the first key that is present (any type, null included).
std::optional<QJsonValue> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys);
// The strings of `list` that are not empty, in order.
QStringList nonEmptyStrings(const QJsonArray& list);
// The string "text" values of the objects in `list`, joined with nothing.
QString joinedTexts(const QJsonArray& list);
// A JSON value as text: strings as they are, objects and lists as indented
// JSON with sorted keys, other values in their JSON spelling.
QString textOf(const QJsonValue& value);
// A new random id in the standard upper-case UUID form.
QString newId();

} // namespace JsonLookup
