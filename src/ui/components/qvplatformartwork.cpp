/*
 * Finds an icon for an agent platform by resolving its desktop entry to image files on disk. The
 * entry's icon value is either an absolute path, used alone, or a bare name tried in each data
 * folder in turn and then in the icon theme. Results for the platforms are gathered once and kept
 * for the life of the process.
 */
#include "ui/components/qvplatformartwork.h"

#include "platform/desktopentries.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace {

bool loads(const QString& file)
{
    // The file check comes first, so a missing path or a folder never reaches the image reader.
    if (!QFileInfo(file).isFile())
        return false;
    QImageReader reader(file);
    return reader.canRead();
}

QStringList dataFolders()
{
    // The user's own data folder comes first, so its icons win over those of the system folders.
    QStringList folders { Paths::dataHome() };
    folders.append(Paths::dataDirs());
    return folders;
}

} // namespace

namespace QVPlatformArtwork {

QIcon iconForEntry(const DesktopEntry& entry)
{
    QString name = entry.icon.trimmed();
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return loads(name) ? QIcon(name) : QIcon();
    // A relative path is neither an absolute file nor a theme name, so it gives no icon.
    if (name.contains(QLatin1Char('/')))
        return {};
    // An entry may write its name with an image extension; "agent.png" becomes "agent", since the
    // searches below add their own.
    for (const QLatin1String ext : { QLatin1String(".png"), QLatin1String(".svg"), QLatin1String(".xpm") }) {
        if (name.endsWith(ext))
            name.chop(ext.size());
    }

    QIcon icon;
    for (const QString& base : dataFolders()) {
        const QString hicolor = base + QStringLiteral("/icons/hicolor/");
        for (const int size : { 512, 256, 128, 96, 64, 48, 32 }) {
            const QString file = hicolor + QStringLiteral("%1x%1/apps/").arg(size) + name + QStringLiteral(".png");
            if (loads(file))
                icon.addFile(file, QSize(size, size));
        }
        const QString scalable = hicolor + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg");
        if (loads(scalable))
            icon.addFile(scalable);
        // The first folder with any match supplies every size, so icons from different folders are
        // not mixed.
        if (!icon.isNull())
            return icon;
        for (const QLatin1String ext : { QLatin1String(".png"), QLatin1String(".svg"), QLatin1String(".xpm") }) {
            const QString file = base + QStringLiteral("/pixmaps/") + name + ext;
            if (loads(file))
                return QIcon(file);
        }
    }
    return QIcon::fromTheme(name);
}

QIcon lookup(AgentPlatform platform)
{
    const auto entry = DesktopEntries::findForPlatform(platform);
    return entry ? iconForEntry(*entry) : QIcon();
}

QIcon icon(AgentPlatform platform)
{
    // Null results are left out, and value() gives a null icon for them; an application installed
    // later is not seen until a restart.
    static const QHash<AgentPlatform, QIcon> icons = [] {
        QHash<AgentPlatform, QIcon> found;
        for (const AgentPlatform p : AgentPlatforms::allCases) {
            const QIcon i = lookup(p);
            if (!i.isNull())
                found.insert(p, i);
        }
        return found;
    }();
    return icons.value(platform);
}

} // namespace QVPlatformArtwork
