#pragma once

#include "platform/desktopservices.h"

#include <QStringList>

// Records what is asked of the desktop; knows the applications it is given.
class FakeDesktopServices final : public DesktopServices {
public:
    QList<DesktopEntry> installed;
    QStringList activated;
    QStringList launched;
    QStringList revealed;

    bool activateRunning(const QString&) override { return false; }
    std::optional<DesktopEntry> installedEntry(const QString& appId) override
    {
        for (const DesktopEntry& entry : std::as_const(installed)) {
            if (entry.id == appId)
                return entry;
        }
        return std::nullopt;
    }
    std::optional<DesktopEntry> entryNamed(const QString& name) override
    {
        for (const DesktopEntry& entry : std::as_const(installed)) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    }
    void launch(const DesktopEntry& entry) override { launched.append(entry.path); }
    void revealInFileManager(const QString& path) override { revealed.append(path); }
};
