/*
 * Shows paths in the file manager over D-Bus and opens addresses and files through `gio open`.
 * Both reveal functions ask the session bus first and fall back to gio when there is no bus or the
 * call fails. The reporting functions wrap `done` with leading() once, at the start, and pass that
 * wrapper down each path, so failures from early checks and from gio read alike. Their answers are
 * tied to `context`: if it is destroyed first, `done` is not called.
 */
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

// `done`, where a failure is led by `lead` with the reason on the next line.
std::function<void(const Status&)> leading(const QString& lead, std::function<void(const Status&)> done)
{
    // Success passes through unchanged. A failure becomes two lines, for example "No file manager
    // could show /home/x." followed by the reason.
    return [lead, done = std::move(done)](const Status& status) {
        done(status ? status : Status::failure(lead + QStringLiteral(".\n") + status.error()));
    };
}

// Reports `reason` through the event loop, as every answer comes.
void failLater(QObject* context, const std::function<void(const Status&)>& failed, const QString& reason)
{
    // Queued, so `done` does not run before the calling function has returned, and it is dropped
    // if `context` is destroyed first.
    QMetaObject::invokeMethod(
        context, [failed, reason] { failed(Status::failure(reason)); }, Qt::QueuedConnection);
}

} // namespace

namespace FileManager {

void reveal(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const bool isFolder = info.isDir();
    // For a file this is the folder that contains it, which is what the gio fallback opens.
    const QString folder = isFolder ? info.absoluteFilePath() : info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        isFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    // The method takes a list of URIs and a startup id, which is left empty here.
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) } << QString();
    // Has no parent, so the handler below must delete it. The call gives up after ten seconds,
    // which counts as an error and leads to the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10'000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            openFolder(folder);
        watcher->deleteLater();
    });
}

void gioOpen(const QString& uri, QObject* context, std::function<void(const Status&)> done)
{
    const QString gio = Paths::tool(QStringLiteral("gio"));
    if (gio.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [done] { done(Status::failure(QStringLiteral("gio is not installed."))); }, Qt::QueuedConnection);
        return;
    }
    // Owned by `context`: destroying that object also destroys the QProcess, which kills a gio
    // that is still running.
    auto* process = new QProcess(context);
    process->setStandardInputFile(QProcess::nullDevice());
    // Only standard error stays piped, because the failure text is read from it.
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, context, [process, done](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return done(Status::success());
        // gio's first line says why ("No application is registered…").
        const QString said = QString::fromLocal8Bit(process->readAllStandardError().left(4096)).trimmed();
        // Cut to one line of at most 300 characters to keep the message short enough to show.
        done(Status::failure(said.section(QLatin1Char('\n'), 0, 0).left(300)));
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, done](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so it is answered here. Other
        // errors, such as a crash, are followed by finished, and handling them here too would call
        // `done` twice.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        done(Status::failure(process->errorString()));
    });
    process->start(gio, { QStringLiteral("open"), uri });
}

void revealReporting(const QString& path, QObject* context, std::function<void(const Status&)> done)
{
    const QFileInfo info(path);
    const bool isFolder = info.isDir();
    const QString folder = isFolder ? info.absoluteFilePath() : info.absolutePath();
    // `done` is moved into the wrapper, so from here on only `failed` may be called, for success
    // as well.
    const auto failed = leading(QStringLiteral("No file manager could show ") + folder, std::move(done));
    if (!info.exists())
        return failLater(context, failed, QStringLiteral("It does not exist."));
    const QString folderUri = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return gioOpen(folderUri, context, failed);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        isFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) } << QString();
    // Unlike in reveal(), the watcher belongs to `context`, so when that goes away neither the
    // fallback nor the report happens.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10'000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, folderUri, context, failed] {
        watcher->deleteLater();
        // Success here means the file manager answered the call without an error; otherwise gio's
        // result becomes the answer.
        if (watcher->isError())
            gioOpen(folderUri, context, failed);
        else
            failed(Status::success());
    });
}

void openUrlReporting(const QUrl& url, QObject* context, std::function<void(const Status&)> done)
{
    // Leaves out any user name and password in the address, since this text may be shown.
    const auto failed = leading(
        QStringLiteral("No web browser could open ") + url.toDisplayString(QUrl::RemoveUserInfo), std::move(done));
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    if (!url.isValid() || !(web || mail))
        return failLater(context, failed, QStringLiteral("Only web and mail addresses are opened."));
    gioOpen(url.toString(QUrl::FullyEncoded), context, failed);
}

void openFileReporting(const QUrl& file, QObject* context, std::function<void(const Status&)> done)
{
    // Shows a plain path in the message rather than a percent-encoded URL.
    const auto failed = leading(
        QStringLiteral("No application could open ") + file.toDisplayString(QUrl::PreferLocalFile), std::move(done));
    if (!file.isLocalFile())
        return failLater(context, failed, QStringLiteral("It is not a file on this computer."));
    // A file: URI never reads as an option.
    gioOpen(QString::fromLatin1(file.toEncoded()), context, failed);
}

} // namespace FileManager
