/*
 * Turns what the agents leave on disk into plain Qt values, with an empty optional where a value
 * cannot be read. parseDocument() yields a root element, member() and path() walk down from it,
 * and string(), number() and the other converters accept the optional those return, so a chain of
 * lookups needs just one check at its end. Elements point into the calling thread's shared parser,
 * so whatever is needed from one document must be converted before that thread parses the next.
 * The folder and path helpers keep no state.
 */
#include "collectors/collectorparsing.h"

#include "platform/paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// 2^63 as a double: the first value that no longer fits a qint64.
constexpr double twoTo63 = 9223372036854775808.0;

} // namespace

namespace CollectorParsing {

std::optional<QDateTime> epochDate(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double msecs;
    if (value > 1e12)
        msecs = value;
    else if (value > 1e9)
        msecs = value * 1000.0;
    else
        return std::nullopt;
    // Beyond what a date can hold; no agent writes such a time.
    if (msecs >= 1e17)
        return std::nullopt;
    // The bound above keeps the value well inside qint64, so the cast is defined. 1.7e9 is taken
    // as seconds and 1.7e12 as milliseconds, and both give the same moment in UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(msecs)), Qt::UTC);
}

std::optional<qint64> parseDecimalInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text or a lone sign has no digits and is no number.
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, because signed overflow is undefined. With digit 8 the bound
        // is -922337203685477580, so the minimum can still be reached; with digit 9 it is
        // -922337203685477579 and that same prefix is turned down.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus does not fit, and negating the minimum would
        // overflow.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

simdjson::dom::parser& threadParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

std::optional<element> parseDocument(const QByteArray& bytes)
{
    element root;
    // `true` lets simdjson copy the input into a padded buffer when it needs one. The strings of a
    // DOM document live in the parser, so `bytes` may go away after this call.
    if (threadParser().parse(bytes.constData(), size_t(bytes.size()), true).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return root;
}

FolderListing listFolder(const QString& folder)
{
    FolderListing listing;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // ENOTDIR means that something on the path is a file, which counts as no folder either.
        // Other errors, such as a denied permission, make the listing unreadable.
        listing.readable = errno == ENOENT || errno == ENOTDIR;
        return listing;
    }
    for (;;) {
        // readdir() returns null both at the end and on failure, and only errno tells the two
        // apart, so it is cleared before each call. After a failure the names read so far are
        // still returned.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                listing.readable = false;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        listing.names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

std::optional<QString> confinedEntry(const QString& folder, std::initializer_list<QString> names)
{
    QString path = folder;
    for (const QString& name : names) {
        if (!Paths::isPlainFileName(name))
            return std::nullopt;
        path += QLatin1Char('/') + name;
        struct stat st;
        // lstat() leaves only the last component of a path unfollowed, so testing after each added
        // name covers the middle ones too. `folder` itself is not tested and may be a link.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return std::nullopt;
    }
    return path;
}

std::optional<QString> lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return std::nullopt;
    // For "/a/b//" `end` is 4 and the slash found is at 2, which gives "b". Without a slash the
    // index is -1 and the text is taken from its start.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

std::optional<element> member(element object, std::string_view key)
{
    simdjson::dom::object fields;
    element value;
    if (object.get_object().get(fields) != simdjson::SUCCESS || fields.at_key(key).get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<element> path(element root, std::initializer_list<std::string_view> keys)
{
    std::optional<element> current = root;
    for (const std::string_view key : keys) {
        current = member(*current, key);
        if (!current)
            return std::nullopt;
    }
    return current;
}

std::optional<QString> string(std::optional<element> value)
{
    if (!value || value->type() != element_type::STRING)
        return std::nullopt;
    const std::string_view text = value->get_string().value_unsafe();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<double> number(std::optional<element> value)
{
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case element_type::INT64:
        // Integers beyond 2^53 may be rounded here; exactInteger() keeps them whole.
        return double(value->get_int64().value_unsafe());
    case element_type::UINT64:
        return double(value->get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return value->get_double().value_unsafe();
    default:
        return std::nullopt;
    }
}

std::optional<qint64> truncatedInteger(std::optional<element> value)
{
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case element_type::INT64:
        return value->get_int64().value_unsafe();
    case element_type::DOUBLE: {
        const double d = std::trunc(value->get_double().value_unsafe());
        // -2^63 fits a qint64 and 2^63 does not, hence the uneven comparison. Casting a double
        // outside that range is undefined.
        if (!std::isfinite(d) || d >= twoTo63 || d < -twoTo63)
            return std::nullopt;
        return qint64(d);
    }
    default: // UINT64 only holds values above the signed range
        return std::nullopt;
    }
}

std::optional<qint64> exactInteger(std::optional<element> value)
{
    if (!value)
        return std::nullopt;
    if (value->type() == element_type::INT64)
        return value->get_int64().value_unsafe();
    if (value->type() == element_type::DOUBLE) {
        const double d = value->get_double().value_unsafe();
        // 3.0 and 1e3 pass as 3 and 1000, while 3.5 gives nothing.
        if (std::isfinite(d) && std::trunc(d) == d && d < twoTo63 && d >= -twoTo63)
            return qint64(d);
    }
    return std::nullopt;
}

bool isObject(std::optional<element> value) { return value && value->type() == element_type::OBJECT; }

std::optional<simdjson::dom::object> object(std::optional<element> value)
{
    simdjson::dom::object result;
    if (!value || value->get_object().get(result) != simdjson::SUCCESS)
        return std::nullopt;
    return result;
}

std::optional<simdjson::dom::array> array(std::optional<element> value)
{
    simdjson::dom::array result;
    if (!value || value->get_array().get(result) != simdjson::SUCCESS)
        return std::nullopt;
    return result;
}

} // namespace CollectorParsing
