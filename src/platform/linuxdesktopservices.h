#pragma once

#include "platform/desktopservices.h"

// Desktop entries from the XDG application folders, started by D-Bus
// activation (org.freedesktop.Application) or `gio launch`; an entry's Exec
// line is never handed to a shell.
class LinuxDesktopServices final : public DesktopServices {
public:
    bool activateRunning(const QString& appId) override;
    std::optional<DesktopEntry> installedEntry(const QString& appId) override;
    std::optional<DesktopEntry> entryNamed(const QString& name) override;
    void launch(const DesktopEntry& entry) override;
    void revealInFileManager(const QString& path) override;
};
