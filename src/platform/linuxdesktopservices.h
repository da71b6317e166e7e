#pragma once

#include "platform/desktopservices.h"

#include <QStringList>

// Desktop entries from the XDG application folders, started by D-Bus
// activation (org.freedesktop.Application) or `gio launch`; an entry's Exec
// line is never handed to a shell.
class LinuxDesktopServices final : public DesktopServices {
public:
    bool activateRunning(const QString& appId) override;
    std::optional<QString> installedEntry(const QString& appId) override;
    std::optional<QString> entryNamed(const QString& name) override;
    void launch(const QString& entryFile) override;

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS folder's, in
    // order of precedence.
    static QStringList applicationFolders();
};
