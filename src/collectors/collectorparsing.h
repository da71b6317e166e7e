#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <simdjson.h>

#include <initializer_list>
#include <optional>
#include <string_view>

// Small readers shared by the collectors for values taken from the agents'
// JSON and text files. JSON numbers only: a numeric string is not a number.
namespace CollectorParsing {

// An epoch value: above 10^12 milliseconds since 1970, above 10^9 seconds;
// anything smaller (or not finite) is no date.
std::optional<QDateTime> epochDate(double value);

// A whole text of optional sign and decimal digits, without overflow.
std::optional<qint64> parseDecimalInteger(QStringView text);

// The entries of a folder (one level, hidden entries skipped, sorted by name).
// A folder that does not exist is readable and empty; one that exists but
// cannot be listed is not readable.
struct FolderListing {
    bool readable = true;
    QStringList names;
};
FolderListing listFolder(const QString& folder);

// `folder` + "/" + the names, when every name is a plain file name
// (Paths::isPlainFileName) and the entry exists with no symbolic link among
// the named components: such a path cannot lead out of `folder`. Costs one
// lstat per name, where a canonical-path comparison costs one per component
// of the whole path; it runs for every live session on every tick.
std::optional<QString> confinedEntry(const QString& folder, std::initializer_list<QString> names);

// The last component of a path, trailing separators ignored; nothing for
// an empty text or the root.
std::optional<QString> lastPathComponent(const QString& path);

// A DOM parser for this thread. A document parsed with it stays valid only
// until the next parse on the same thread.
simdjson::dom::parser& threadParser();

// Parses `bytes` (no padding needed) with threadParser(); nothing unless it is
// a JSON document.
std::optional<simdjson::dom::element> parseDocument(const QByteArray& bytes);

// Values of a simdjson DOM element; nothing when the type does not fit.
std::optional<simdjson::dom::element> member(simdjson::dom::element object, std::string_view key);
// Follows `keys` through nested objects.
std::optional<simdjson::dom::element> path(simdjson::dom::element root, std::initializer_list<std::string_view> keys);
std::optional<QString> string(std::optional<simdjson::dom::element> value);
std::optional<double> number(std::optional<simdjson::dom::element> value);
// A JSON integer as is, a number with a fraction truncated toward zero; a
// number outside the 64-bit range gives nothing.
std::optional<qint64> truncatedInteger(std::optional<simdjson::dom::element> value);
// Only JSON numbers without a fraction part that fit 64 bits.
std::optional<qint64> exactInteger(std::optional<simdjson::dom::element> value);
bool isObject(std::optional<simdjson::dom::element> value);
std::optional<simdjson::dom::object> object(std::optional<simdjson::dom::element> value);
std::optional<simdjson::dom::array> array(std::optional<simdjson::dom::element> value);

} // namespace CollectorParsing
