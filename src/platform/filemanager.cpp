#include "platform/filemanager.h"

#include "platform/paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

void openFolder(const QString& folder)
{
    const QString gio = Paths::tool(QStringLiteral("gio"));
    if (gio.isEmpty())
        return;
    // A file: URI never reads as an option.
    QProcess::startDetached(gio, { QStringLiteral("open"), QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) });
}

} // namespace

namespace FileManager {

void reveal(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const bool isFolder = info.isDir();
    const QString folder = isFolder ? info.absoluteFilePath() : info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        isFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10'000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            openFolder(folder);
        watcher->deleteLater();
    });
}

} // namespace FileManager
