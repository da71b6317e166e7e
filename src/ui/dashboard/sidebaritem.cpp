#include "ui/dashboard/sidebaritem.h"

namespace SidebarItems {

QString selectionKey() { return QStringLiteral("sidebarSelection"); }

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Overview:
        return QStringLiteral("overview");
    case SidebarItem::Agents:
        return QStringLiteral("agents");
    case SidebarItem::Ports:
        return QStringLiteral("ports");
    case SidebarItem::Usage:
        return QStringLiteral("usage");
    case SidebarItem::Models:
        return QStringLiteral("models");
    case SidebarItem::Sync:
        return QStringLiteral("sync");
    case SidebarItem::Chat:
        return QStringLiteral("chat");
    case SidebarItem::Profile:
        return QStringLiteral("profile");
    }
    return {};
}

std::optional<SidebarItem> fromRawValue(QStringView raw)
{
    for (const SidebarItem item : allCases) {
        if (raw == rawValue(item))
            return item;
    }
    return std::nullopt;
}

QString title(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Overview:
        return QStringLiteral("Overview");
    case SidebarItem::Agents:
        return QStringLiteral("Agents");
    case SidebarItem::Ports:
        return QStringLiteral("Ports");
    case SidebarItem::Usage:
        return QStringLiteral("Usage");
    case SidebarItem::Models:
        return QStringLiteral("Models");
    case SidebarItem::Sync:
        return QStringLiteral("Cloud Sync");
    case SidebarItem::Chat:
        return QStringLiteral("Chat");
    case SidebarItem::Profile:
        return QStringLiteral("Profile");
    }
    return {};
}

QString shortcutKey(SidebarItem item) { return QString::number(static_cast<int>(item) + 1); }

} // namespace SidebarItems
