#pragma once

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
    // The desktop entry file of the installed application with this id.
    virtual std::optional<QString> installedEntry(const QString& appId) = 0;
    // The desktop entry file of an application known by its display name.
    virtual std::optional<QString> entryNamed(const QString& name) = 0;
    // Starts the application of a desktop entry without waiting for it.
    virtual void launch(const QString& entryFile) = 0;
};
