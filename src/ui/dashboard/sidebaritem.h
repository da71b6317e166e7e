#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// The dashboard's pages. A page is selected by writing its raw value to the
// "sidebarSelection" setting; the dashboard follows that key.
enum class SidebarItem { Overview, Agents, Ports, Usage, Models, Sync, Chat, Profile };

namespace SidebarItems {

inline constexpr std::array<SidebarItem, 8> allCases { SidebarItem::Overview, SidebarItem::Agents, SidebarItem::Ports,
    SidebarItem::Usage, SidebarItem::Models, SidebarItem::Sync, SidebarItem::Chat, SidebarItem::Profile };

// The settings key that holds the selected page.
QString selectionKey();

QString rawValue(SidebarItem item);
std::optional<SidebarItem> fromRawValue(QStringView raw);
QString title(SidebarItem item);
// "1" for the first page through "8" for the last; bound with Ctrl.
QString shortcutKey(SidebarItem item);

} // namespace SidebarItems

inline size_t qHash(SidebarItem item, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(item), seed); }
