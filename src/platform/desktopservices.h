#pragma once

#include "platform/desktopentries.h"

#include <QString>

#include <optional>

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
    // Shows a folder in the file manager (a file selected in its folder);
    // never opens a file. Reports nothing; the default does nothing.
    virtual void revealInFileManager(const QString& path) { Q_UNUSED(path) }
};
