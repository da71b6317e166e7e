/*
 * Works out where the thread database lies from the config file, then an environment variable,
 * then a default folder below the Zevev home. The public functions go through chosenFolder(),
 * which has TomlScanner search the config text for one key and resolves what it finds against the
 * home. The scanner is a single forward cursor over borrowed bytes: each helper moves it on, and
 * nothing moves it back. Nothing is cached, so each call of folder() or path() reads the config
 * and the environment again.
 */
#include "collectors/zevevstatedatabase.h"

#include "platform/paths.h"
#include "support/boundedfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <cctype>

namespace {

const QByteArrayView databaseName = "state_5.sqlite";

// Just enough of TOML to find one top-level string key: keys, strings of
// every form, arrays and inline tables (which may span lines) and comments
// are stepped over; the first table header ends the top level.
class TomlScanner final {
public:
    // Keeps only a view, so the caller's bytes must outlive the scanner.
    explicit TomlScanner(QByteArrayView text)
        : m_text(text)
    {
        // A UTF-8 byte order mark would otherwise fail as the start of a key and cost the first
        // line.
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
    }

    std::optional<QString> topLevelString(QByteArrayView wanted)
    {
        while (true) {
            skipSpace(true);
            // A bracket here can only open a table header: those of array values are consumed by
            // skipValue() before the loop comes round.
            if (atEnd() || peek() == '[')
                return std::nullopt;
            if (peek() == '#') {
                skipLine();
                continue;
            }
            const std::optional<QByteArray> key = readKey();
            skipSpace(false);
            // A line that is no key/value pair is dropped and the search goes on, so one malformed
            // line does not hide a later setting.
            if (!key || atEnd() || (peek() != '=' && peek() != '.')) {
                skipLine();
                continue;
            }
            const bool dotted = peek() == '.';
            if (dotted) {
                // A key of a sub-table: its value is stepped over like any other.
                while (!atEnd() && peek() != '=' && peek() != '\n')
                    ++m_pos;
                if (atEnd() || peek() != '=')
                    continue;
            }
            ++m_pos;
            skipSpace(false);
            if (dotted || *key != wanted) {
                // The value goes first because it may span lines; skipLine() then takes what is
                // left of its last line.
                skipValue();
                skipLine();
                continue;
            }
            // The first match settles the answer, even when its value turns out unusable; a later
            // duplicate is not looked at.
            return readStringValue();
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a null character, so callers may compare without checking the end
    // first.
    char peek(qsizetype ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : '\0'; }
    bool startsHere(QByteArrayView token) const
    {
        // The steps of two over an escape can leave m_pos beyond the end, where sliced() must not
        // be called.
        return m_pos <= m_text.size() && m_text.sliced(m_pos).startsWith(token);
    }

    void skipSpace(bool newlines)
    {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || (newlines && (c == '\r' || c == '\n')))
                ++m_pos;
            else
                break;
        }
    }
    void skipLine()
    {
        while (!atEnd() && peek() != '\n')
            ++m_pos;
        if (!atEnd())
            ++m_pos;
    }

    // The key as UTF-8 bytes, whichever way it is quoted, so that it compares directly with the
    // wanted name. Nothing for an empty bare key, as on a line that starts with "=".
    std::optional<QByteArray> readKey()
    {
        if (peek() == '"') {
            ++m_pos;
            auto key = readBasic();
            return key ? std::optional(key->toUtf8()) : std::nullopt;
        }
        if (peek() == '\'') {
            ++m_pos;
            return readLiteral();
        }
        const qsizetype start = m_pos;
        while (!atEnd()) {
            const char c = peek();
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
                ++m_pos;
            else
                break;
        }
        if (m_pos == start)
            return std::nullopt;
        return m_text.sliced(start, m_pos - start).toByteArray();
    }

    // After the opening quote; up to and past the closing one, on one line.
    std::optional<QString> readBasic()
    {
        // Collected as raw bytes and decoded once at the closing quote, since one character may
        // take several bytes.
        QByteArray bytes;
        while (!atEnd()) {
            const char c = m_text.at(m_pos++);
            if (c == '"')
                return decoded(bytes);
            if (c == '\n')
                return std::nullopt;
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const char escape = m_text.at(m_pos++);
            switch (escape) {
            case 'b':
                bytes.append('\b');
                break;
            case 't':
                bytes.append('\t');
                break;
            case 'n':
                bytes.append('\n');
                break;
            case 'f':
                bytes.append('\f');
                break;
            case 'r':
                bytes.append('\r');
                break;
            case 'e':
                bytes.append('\x1B');
                break;
            case '"':
            case '\\':
                bytes.append(escape);
                break;
            case 'u':
            case 'U': {
                const qsizetype digits = escape == 'u' ? 4 : 8;
                // Checked before slicing: an escape cut off by the end of the text refuses the
                // string.
                if (m_pos + digits > m_text.size())
                    return std::nullopt;
                bool ok = false;
                const uint code = m_text.sliced(m_pos, digits).toByteArray().toUInt(&ok, 16);
                for (const char digit : m_text.sliced(m_pos, digits))
                    ok = ok && std::isxdigit(static_cast<unsigned char>(digit));
                // Surrogates and values above the Unicode range are no characters of their own.
                if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return std::nullopt;
                m_pos += digits;
                const char32_t character = code;
                bytes.append(QString::fromUcs4(&character, 1).toUtf8());
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // After the opening quote; the bytes up to the closing one, on one line.
    std::optional<QByteArray> readLiteral()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() != '\'' && peek() != '\n')
            ++m_pos;
        if (atEnd() || peek() != '\'')
            return std::nullopt;
        ++m_pos;
        // The cursor is already past the closing quote, hence the one taken off: for 'ab' at
        // position 0, start is 1 and m_pos is 4, which leaves 2 bytes.
        return m_text.sliced(start, m_pos - 1 - start).toByteArray();
    }

    static std::optional<QString> decoded(const QByteArray& bytes)
    {
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }

    // A one-line string and nothing after it but a comment.
    std::optional<QString> readStringValue()
    {
        std::optional<QString> value;
        // Multi-line strings are stepped over as other keys' values but not accepted as the wanted
        // one.
        if (startsHere("\"\"\"") || startsHere("'''"))
            return std::nullopt;
        if (peek() == '"') {
            ++m_pos;
            value = readBasic();
        } else if (peek() == '\'') {
            ++m_pos;
            if (auto bytes = readLiteral())
                value = decoded(*bytes);
        }
        // Also reached for a value that is no string, such as a number or an array.
        if (!value)
            return std::nullopt;
        skipSpace(false);
        // The carriage return of a CRLF line end is not text after the value.
        if (peek() == '\r')
            ++m_pos;
        if (!atEnd() && peek() != '\n' && peek() != '#')
            return std::nullopt;
        // An empty string counts as not set, so chosenFolder() goes on to the variable.
        if (value->isEmpty())
            return std::nullopt;
        return value;
    }

    // Starts at the opening delimiter. With escapes on, a backslash takes the next character
    // along, so an escaped quote cannot begin the closing delimiter.
    void skipMultiline(QByteArrayView delimiter, bool escapes)
    {
        m_pos += 3;
        while (!atEnd() && !startsHere(delimiter))
            m_pos += escapes && peek() == '\\' ? 2 : 1;
        // Clamped because an unterminated string has no closing delimiter to step over.
        m_pos = std::min(m_pos + 3, m_text.size());
    }

    // One value of any kind; an array or inline table to its closing bracket.
    void skipValue()
    {
        // Open brackets of either kind. Line ends count as content while it is above zero: for
        // "[1, [2]]" it goes 1, 2, 1, 0, and the scan then runs on to the end of that line.
        int depth = 0;
        do {
            if (atEnd())
                return;
            const char c = peek();
            // The triple forms must be tested before the single quotes, or the first two quotes
            // would pass for an empty string and brackets in the text would be counted.
            if (startsHere("\"\"\"")) {
                skipMultiline("\"\"\"", true);
            } else if (startsHere("'''")) {
                skipMultiline("'''", false);
            } else if (c == '"') {
                ++m_pos;
                while (!atEnd() && peek() != '"' && peek() != '\n')
                    m_pos += peek() == '\\' ? 2 : 1;
                ++m_pos;
            } else if (c == '\'') {
                ++m_pos;
                while (!atEnd() && peek() != '\'' && peek() != '\n')
                    ++m_pos;
                ++m_pos;
            } else if (c == '[' || c == '{') {
                ++depth;
                ++m_pos;
            } else if (c == ']' || c == '}') {
                --depth;
                ++m_pos;
            } else if (c == '#') {
                // Quotes and brackets inside a comment must not affect the depth.
                while (!atEnd() && peek() != '\n')
                    ++m_pos;
            } else if (c == '\n' && depth == 0) {
                // Reached when the value is missing altogether. The line end stays for skipLine();
                // stepping over it here would swallow the next line's key.
                return;
            } else {
                ++m_pos;
            }
        } while (depth > 0 || (!atEnd() && peek() != '\n'));
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

// A path for which Paths::userPath() has no answer is taken below the Zevev home and cleaned:
// "../db" with home "/h/z" becomes "/h/db".
QString resolved(const QString& path, const QString& zevevHome)
{
    return Paths::userPath(path).value_or(QDir::cleanPath(zevevHome + QLatin1Char('/') + path));
}

// The folder the user named for the database (the setting, else the
// variable), resolved; none for the default layout.
std::optional<QString> chosenFolder(const QString& zevevHome)
{
    std::optional<QString> setting;
    if (const auto config
        = BoundedFile::readHead(zevevHome + QStringLiteral("/config.toml"), ZevevStateDatabase::configReadLimit))
        setting = ZevevStateDatabase::sqliteHomeSetting(config.value());
    // An unreadable config and one without a usable setting both end up here. An empty variable
    // counts as unset.
    if (!setting) {
        const QString variable = qEnvironmentVariable("ZEVEV_SQLITE_HOME");
        if (!variable.isEmpty())
            setting = variable;
    }
    if (!setting)
        return std::nullopt;
    return resolved(*setting, zevevHome);
}

} // namespace

namespace ZevevStateDatabase {

std::optional<QString> sqliteHomeSetting(QByteArrayView configToml)
{
    // The scanner lasts only for this expression; the returned string owns its text.
    return TomlScanner(configToml).topLevelString("sqlite_home");
}

// Does not look at the disk, so where path() falls back to the older file, that file is not in
// this folder.
QString folder()
{
    const QString zevevHome = Paths::zevevHome();
    return chosenFolder(zevevHome).value_or(zevevHome + QStringLiteral("/sqlite"));
}

QString path()
{
    const QString zevevHome = Paths::zevevHome();
    const std::optional<QString> chosen = chosenFolder(zevevHome);
    const QString preferred
        = chosen.value_or(zevevHome + QStringLiteral("/sqlite")) + QLatin1Char('/') + QLatin1StringView(databaseName);
    // Only the default layout has an older place: a folder the user named is
    // where the agent writes, whether or not a database is there yet.
    if (!chosen && !QFileInfo::exists(preferred)) {
        const QString older = Paths::zevevHome() + QLatin1Char('/') + QLatin1StringView(databaseName);
        if (QFileInfo(older).isFile())
            return older;
    }
    // With neither file present the answer is still the preferred place, so callers must cope with
    // a missing database.
    return preferred;
}

} // namespace ZevevStateDatabase
