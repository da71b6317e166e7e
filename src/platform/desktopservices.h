#pragma once

#include "platform/desktopentries.h"
#include "support/result.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

// What the desktop offers for starting other applications. Application ids
// are desktop entry ids (the entry's file name without ".desktop"), which are
// also the D-Bus names of applications that support activation.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Asks a running instance to come forward; false when none runs.
    virtual bool activateRunning(const QString& appId) = 0;
    // The installed application with this id.
    virtual std::optional<DesktopEntry> installedEntry(const QString& appId) = 0;
    // An installed application known by this display name.
    virtual std::optional<DesktopEntry> entryNamed(const QString& name) = 0;
    // Starts the application of a desktop entry without waiting for it.
    virtual void launch(const DesktopEntry& entry) = 0;
    // Shows the file or folder selected in the file manager; never opens it.
    virtual void revealInFileManager(const QString& path) { Q_UNUSED(path) }

    // Opens an http, https or mailto address with the desktop's default
    // application; other schemes are refused.
    virtual void openUrl(const QUrl& url) { Q_UNUSED(url); }
    // Starts the desktop's terminal emulator, running nothing in it.
    virtual Status openTerminal() { return Status::failure(noTerminalMessage()); }
    static QString noTerminalMessage() { return QStringLiteral("No terminal emulator was found on this computer."); }

    // As openUrl() and revealInFileManager(), and `done` learns on `context`
    // whether the desktop could do it, in words the window can show.
    using Done = std::function<void(const Status&)>;
    virtual void openUrlReporting(const QUrl& url, QObject* context, Done done)
    {
        Q_UNUSED(context);
        openUrl(url);
        done(Status::success());
    }
    virtual void revealReporting(const QString& path, QObject* context, Done done)
    {
        Q_UNUSED(context);
        revealInFileManager(path);
        done(Status::success());
    }
};
