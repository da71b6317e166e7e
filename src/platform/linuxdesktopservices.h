#pragma once

#include "platform/desktopservices.h"

#include <QStringList>

// Desktop entries from the XDG application folders, started by D-Bus
// activation (org.freedesktop.Application) or `gio launch`; an entry's Exec
// line is never handed to a shell.
class LinuxDesktopServices final : public DesktopServices {
public:
    bool activateRunning(const QString& appId) override;
    std::optional<DesktopEntry> installedEntry(const QString& appId) override;
    std::optional<DesktopEntry> entryNamed(const QString& name) override;
    void launch(const DesktopEntry& entry) override;
    // org.freedesktop.FileManager1; without one, the folder that holds it.
    void revealInFileManager(const QString& path) override;
    // Through `gio open`.
    void openUrl(const QUrl& url) override;
    void openUrlReporting(const QUrl& url, QObject* context, Done done) override;
    void revealReporting(const QString& path, QObject* context, Done done) override;
    // The first of x-terminal-emulator, gnome-terminal, konsole,
    // xfce4-terminal and xterm that is installed, started without a shell.
    Status openTerminal() override;
    static QStringList terminalCandidates();
};
