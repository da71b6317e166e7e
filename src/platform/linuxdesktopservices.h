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
    // Through `gio open`.
    void openUrl(const QUrl& url) override;
    // The first of x-terminal-emulator, gnome-terminal, konsole,
    // xfce4-terminal and xterm that is installed, started without a shell.
    Status openTerminal() override;
    static QStringList terminalCandidates();
};
