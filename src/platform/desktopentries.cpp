/*
 * Turns .desktop files into DesktopEntry values and looks applications up by id, by name or by
 * agent platform. findForPlatform() drives findById() and findByName(), which walk
 * applicationDirs() in order and hand candidate paths to read(), which loads the bytes for
 * parse(). A file that read() rejects does not end a search; the next candidate is tried. Nothing
 * is kept between calls, so a repeated lookup goes back to the disk.
 */
#include "platform/desktopentries.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QLatin1String kSuffix(".desktop");

// Resolves backslash escapes in one pass: `a\sb` becomes "a b". An unknown escape loses its
// backslash, and a lone one at the very end is kept because nothing follows it.
QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        default:
            out.append(next);
            break;
        }
    }
    return out;
}

bool isTrue(const QString& value) { return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }

// Entry files of one folder, sorted so that the search does not depend on the
// order the file system lists them in.
QStringList entryFiles(const QString& dir)
{
    return QDir(dir).entryList({ QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable, QDir::Name);
}

} // namespace

namespace DesktopEntries {

QStringList applicationDirs()
{
    QStringList dirs { Paths::dataHome() + QStringLiteral("/applications") };
    for (const QString& dir : Paths::dataDirs())
        dirs.append(dir + QStringLiteral("/applications"));
    // Keeps the first occurrence, so a folder listed twice stays at its higher precedence.
    dirs.removeDuplicates();
    return dirs;
}

std::optional<DesktopEntry> read(const QString& path, HiddenEntries hidden)
{
    QFile file(path);
    // Entries are a few KiB; anything far larger is not one.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll(), path, hidden);
}

std::optional<DesktopEntry> parse(const QByteArray& contents, const QString& path, HiddenEntries hiddenEntries)
{
    // The line and key views below point into this string, so it has to outlive the loop.
    const QString text = QString::fromUtf8(contents);

    DesktopEntry entry;
    entry.path = path;
    entry.id = QFileInfo(path).fileName();
    bool inMainGroup = false;
    bool sawMainGroup = false;
    QString type;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Also strips the carriage return of files with CRLF line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as desktop actions, may have their own Name and Exec, which must
            // not overwrite those of the main group.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (-1) and with an empty key (0).
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        // Splits at the first "=" only, so `Exec=env A=1 app` yields "env A=1 app". Trimming comes
        // before unescaping, so that a leading `\s` survives as a space.
        const QString value = unescape(line.mid(eq + 1).trimmed());
        // Keys must match exactly, so a translated `Name[de]` is ignored; of repeated keys the
        // last wins.
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = isTrue(value);
        else if (key == QLatin1String("DBusActivatable"))
            entry.dbusActivatable = isTrue(value);
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            entry.autostartEnabled = value.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    // Checked after the loop because keys may come in any order. A missing Type is accepted.
    if (!sawMainGroup || (entry.hidden && hiddenEntries == HiddenEntries::Skip)
        || (!type.isEmpty() && type != QLatin1String("Application")))
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> findById(const QString& id)
{
    // A slash in the id would let the joined path leave the applications folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString fileName = id + kSuffix;
    for (const QString& dir : applicationDirs()) {
        const QString exact = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(exact).isFile()) {
            if (auto entry = read(exact))
                return entry;
        }
        for (const QString& candidate : entryFiles(dir)) {
            // The exact name was already tried above, so only spellings that differ in case are
            // left.
            if (candidate != fileName && candidate.compare(fileName, Qt::CaseInsensitive) == 0) {
                if (auto entry = read(dir + QLatin1Char('/') + candidate))
                    return entry;
            }
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> findByName(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const QString& dir : applicationDirs()) {
        for (const QString& candidate : entryFiles(dir)) {
            // The listing's filter guarantees the suffix, so cutting its eight characters turns
            // "cursor.desktop" into "cursor".
            const QStringView base = QStringView(candidate).chopped(kSuffix.size());
            const bool fileMatches = base.compare(name, Qt::CaseInsensitive) == 0;
            // Read before comparing, since Name is known only from the contents; a matching file
            // name still needs a usable entry.
            auto entry = read(dir + QLatin1Char('/') + candidate);
            if (entry && (fileMatches || entry->name.compare(name, Qt::CaseInsensitive) == 0))
                return entry;
        }
    }
    return std::nullopt;
}

QStringList applicationNames(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return { QStringLiteral("Claude") };
    case AgentPlatform::Cursor:
        return { QStringLiteral("Cursor") };
    case AgentPlatform::Zevev:
        return { QStringLiteral("Zevev"), QStringLiteral("ChatGPT") };
    }
    return {};
}

std::optional<DesktopEntry> findForPlatform(AgentPlatform platform)
{
    // Ids are tried in all folders before any name, so an id match in a system folder beats a name
    // match in the user's own.
    for (const QString& id : AgentPlatforms::bundleIdentifiers(platform)) {
        if (auto entry = findById(id))
            return entry;
    }
    for (const QString& name : applicationNames(platform)) {
        if (auto entry = findByName(name))
            return entry;
    }
    return std::nullopt;
}

} // namespace DesktopEntries
