/*
 * Looks up, starts and raises desktop applications, and opens links, files and terminals. An
 * application is reached over the session bus when its id can be a bus name, otherwise through a
 * detached gio process. No state is kept between calls: entry lookups go to DesktopEntries, and
 * revealing and the reporting variants go to FileManager. launch and openUrl return nothing, so
 * without gio they end silently, while openTerminal reports a Status.
 */
#include "platform/linuxdesktopservices.h"

#include "platform/filemanager.h"
#include "platform/paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

namespace {

// Only a well-formed D-Bus name can be an application's bus name.
bool isBusName(const QString& id)
{
    // At least one dot is required and no element may start with a digit: "org.gnome.Maps" passes,
    // "firefox" and "org.7zip" do not. 255 is the longest name D-Bus allows.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return id.size() <= 255 && pattern.match(id).hasMatch();
}

QString objectPath(const QString& id)
{
    // The object path follows from the id: "org.example.My-App" becomes "/org/example/My_App". A
    // hyphen is legal in a bus name but not in an object path, hence the last replacement.
    QString path = QLatin1Char('/') + id;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

void activateOverBus(const QString& id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        id, objectPath(id), QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    // Activate takes one a{sv} argument, so the empty map has to be sent. The reply is dropped: a
    // refused activation goes unnoticed here.
    call << QVariantMap();
    QDBusConnection::sessionBus().asyncCall(call);
}

} // namespace

bool LinuxDesktopServices::activateRunning(const QString& appId)
{
    if (!isBusName(appId))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The registration check keeps this to applications already running, since a method call to an
    // activatable name would make the bus start it. True means that the call was sent, not that a
    // window came up.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(appId))
        return false;
    activateOverBus(appId);
    return true;
}

std::optional<DesktopEntry> LinuxDesktopServices::installedEntry(const QString& appId)
{
    return DesktopEntries::findById(appId);
}

std::optional<DesktopEntry> LinuxDesktopServices::entryNamed(const QString& name)
{
    return DesktopEntries::findByName(name);
}

void LinuxDesktopServices::launch(const DesktopEntry& entry)
{
    // completeBaseName drops only the last suffix: "org.gnome.Maps.desktop" gives
    // "org.gnome.Maps", where baseName would stop at "org".
    const QString id = QFileInfo(entry.path).completeBaseName();
    if (entry.dbusActivatable && isBusName(id)) {
        activateOverBus(id);
        return;
    }
    const QString gio = Paths::tool(QStringLiteral("gio"));
    if (gio.isEmpty())
        return;
    QProcess::startDetached(gio, { QStringLiteral("launch"), QFileInfo(entry.path).absoluteFilePath() });
}

void LinuxDesktopServices::revealInFileManager(const QString& path) { FileManager::reveal(path); }

void LinuxDesktopServices::openUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    if (!url.isValid() || !(web || mail))
        return;
    const QString gio = Paths::tool(QStringLiteral("gio"));
    if (gio.isEmpty())
        return;
    QProcess::startDetached(gio, { QStringLiteral("open"), url.toString(QUrl::FullyEncoded) });
}

void LinuxDesktopServices::openUrlReporting(const QUrl& url, QObject* context, Done done)
{
    FileManager::openUrlReporting(url, context, std::move(done));
}

void LinuxDesktopServices::revealReporting(const QString& path, QObject* context, Done done)
{
    FileManager::revealReporting(path, context, std::move(done));
}

QStringList LinuxDesktopServices::terminalCandidates()
{
    return { QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("xterm") };
}

Status LinuxDesktopServices::openTerminal()
{
    // The list order is the preference. A terminal that is found but fails to start is passed over
    // like a missing one, so failure is returned only after the last candidate.
    for (const QString& name : terminalCandidates()) {
        const QString program = Paths::tool(name);
        if (program.isEmpty())
            continue;
        QProcess process;
        process.setProgram(program);
        process.setWorkingDirectory(Paths::home());
        process.setStandardInputFile(QProcess::nullDevice());
        // The member startDetached uses the directory and input set above, which the static
        // overload does not see. The terminal outlives the local QProcess.
        if (process.startDetached())
            return Status::success();
    }
    return Status::failure(noTerminalMessage());
}
