#include "platform/linuxdesktopservices.h"

#include "platform/paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QVariantMap>

namespace {

struct DesktopEntry {
    bool isApplication = false;
    bool hidden = false;
    bool dbusActivatable = false;
};

DesktopEntry readEntry(const QString& file)
{
    DesktopEntry entry;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inMainGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type"))
            entry.isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("DBusActivatable"))
            entry.dbusActivatable = value == QLatin1String("true");
    }
    return entry;
}

// A D-Bus well-known name made of the id's elements; anything else cannot be
// an application's bus name and is not looked up.
bool isBusName(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return id.size() <= 255 && pattern.match(id).hasMatch();
}

QString objectPath(const QString& id)
{
    QString path = QLatin1Char('/') + id;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

void activateOverBus(const QString& id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        id, objectPath(id), QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap();
    QDBusConnection::sessionBus().asyncCall(call);
}

// The first file with this name in the folders decides, as the XDG rules
// for entry ids say; a hidden one means "not installed".
std::optional<QString> findEntry(const QString& fileName)
{
    if (!Paths::isPlainFileName(fileName))
        return std::nullopt;
    for (const QString& folder : LinuxDesktopServices::applicationFolders()) {
        const QString file = folder + QLatin1Char('/') + fileName;
        if (!QFileInfo(file).isFile())
            continue;
        const DesktopEntry entry = readEntry(file);
        if (entry.hidden || !entry.isApplication)
            return std::nullopt;
        return file;
    }
    return std::nullopt;
}

} // namespace

QStringList LinuxDesktopServices::applicationFolders()
{
    QStringList folders { Paths::dataHome() + QStringLiteral("/applications") };
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    const QStringList parts = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& dir : parts) {
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir) + QStringLiteral("/applications"));
    }
    folders.removeDuplicates();
    return folders;
}

bool LinuxDesktopServices::activateRunning(const QString& appId)
{
    if (!isBusName(appId))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(appId))
        return false;
    activateOverBus(appId);
    return true;
}

std::optional<QString> LinuxDesktopServices::installedEntry(const QString& appId)
{
    return findEntry(appId + QStringLiteral(".desktop"));
}

std::optional<QString> LinuxDesktopServices::entryNamed(const QString& name)
{
    if (auto exact = findEntry(name + QStringLiteral(".desktop")))
        return exact;
    return findEntry(name.toLower() + QStringLiteral(".desktop"));
}

void LinuxDesktopServices::launch(const QString& entryFile)
{
    const QFileInfo info(entryFile);
    const QString id = info.completeBaseName();
    if (readEntry(entryFile).dbusActivatable && isBusName(id)) {
        activateOverBus(id);
        return;
    }
    const QString gio = Paths::tool(QStringLiteral("gio"));
    if (gio.isEmpty())
        return;
    QProcess::startDetached(gio, { QStringLiteral("launch"), info.absoluteFilePath() });
}
