/*
 * Looks for an application in two passes, by id and then by name, and stops at the first hit. For
 * one id a running instance goes before an installed entry, but an earlier id's installed entry
 * goes before a later id's running instance.
 */
#include "platform/appfocus.h"

#include "platform/linuxdesktopservices.h"

#include <algorithm>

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

bool canActivate(AgentPlatform platform, DesktopServices& desktop)
{
    // Only looks entries up, in the same order as activate(), so asking neither raises a window
    // nor starts anything.
    const QStringList ids = AgentPlatforms::bundleIdentifiers(platform);
    for (const QString& id : ids) {
        if (desktop.installedEntry(id))
            return true;
    }
    const QStringList names = DesktopEntries::applicationNames(platform);
    return std::any_of(
        names.cbegin(), names.cend(), [&desktop](const QString& name) { return desktop.entryNamed(name).has_value(); });
}

void activate(AgentPlatform platform)
{
    LinuxDesktopServices desktop;
    activate(platform, desktop);
}

} // namespace AppFocus
