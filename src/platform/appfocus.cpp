#include "platform/appfocus.h"

#include "platform/linuxdesktopservices.h"

namespace AppFocus {

void activate(AgentPlatform platform, DesktopServices& desktop)
{
    const QStringList ids = AgentPlatforms::bundleIdentifiers(platform);
    for (const QString& id : ids) {
        if (desktop.activateRunning(id))
            return;
        if (const auto entry = desktop.installedEntry(id)) {
            desktop.launch(*entry);
            return;
        }
    }
    const QStringList names = DesktopEntries::applicationNames(platform);
    for (const QString& name : names) {
        if (const auto entry = desktop.entryNamed(name)) {
            desktop.launch(*entry);
            return;
        }
    }
}

void activate(AgentPlatform platform)
{
    LinuxDesktopServices desktop;
    activate(platform, desktop);
}

} // namespace AppFocus
