/*
 * Maps each sidebar item to its stable key, its texts, its symbols and its page layout. The
 * functions are plain lookups without state; a few build on others: fromRawValue searches through
 * rawValue, resolve adds a fallback to it, and paletteSymbol falls back on menuSymbol. The
 * switches name their items and have no default, so a compiler that warns about unhandled
 * enumerators can point out where a new item is lacking.
 */
#include "ui/dashboard/sidebaritem.h"

namespace SidebarItems {

QString selectionKey() { return QStringLiteral("sidebarSelection"); }

// These strings are what fromRawValue matches against, so they must differ from one another. After
// one is changed, its former spelling no longer names an item and resolve turns it into Overview.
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
    // Reached only by a value that is none of the enumerators above.
    return {};
}

std::optional<SidebarItem> fromRawValue(QStringView raw)
{
    // Searching with rawValue keeps the two directions in step without a second table. An item
    // missing from allCases would never be found. The match is exact: "chat" is found, "Chat" is
    // not.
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
        // The title differs here from the key "sync" by more than its capital, so a title cannot
        // stand in for a raw value.
        return QStringLiteral("Cloud Sync");
    case SidebarItem::Chat:
        return QStringLiteral("Chat");
    case SidebarItem::Profile:
        return QStringLiteral("Profile");
    }
    return {};
}

// Always yields an item: unknown or empty text leads to Overview.
SidebarItem resolve(QStringView raw) { return fromRawValue(raw).value_or(SidebarItem::Overview); }

QString subtitle(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Overview:
        return QStringLiteral("Your AI workforce, at a glance");
    case SidebarItem::Agents:
        return QStringLiteral("Live sessions across every provider");
    case SidebarItem::Ports:
        return QStringLiteral("Every local project, without the port-number hunt");
    case SidebarItem::Usage:
        return QStringLiteral("Tokens, context, and plan health");
    case SidebarItem::Models:
        return QStringLiteral("Model-level usage and cost detail");
    case SidebarItem::Sync:
        return QStringLiteral("Private multi-device history");
    // These are the two items for which showsPageHeader is false, so they have no subtitle to
    // give; an item moved out of that rule needs a text here.
    case SidebarItem::Chat:
    case SidebarItem::Profile:
        break;
    }
    return {};
}

bool showsPageHeader(SidebarItem item) { return item != SidebarItem::Chat && item != SidebarItem::Profile; }

int contentWidthLimit(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Agents:
    case SidebarItem::Sync:
    case SidebarItem::Profile:
        return 760;
    case SidebarItem::Chat:
        return 0;
    case SidebarItem::Overview:
    case SidebarItem::Ports:
    case SidebarItem::Usage:
    case SidebarItem::Models:
        break;
    }
    // Overview, Ports, Usage and Models share this width; Chat's 0 is the only result that is no
    // usable width in itself.
    return 1080;
}

QString menuSymbol(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Overview:
        return QStringLiteral("rectangle.grid.1x2");
    case SidebarItem::Agents:
        return QStringLiteral("bolt");
    case SidebarItem::Ports:
        return QStringLiteral("network");
    case SidebarItem::Usage:
        return QStringLiteral("chart.xyaxis.line");
    case SidebarItem::Models:
        return QStringLiteral("cpu");
    case SidebarItem::Sync:
        return QStringLiteral("icloud");
    case SidebarItem::Chat:
        return QStringLiteral("bubble.left.and.bubble.right");
    case SidebarItem::Profile:
        return QStringLiteral("person.crop.circle");
    }
    return {};
}

QString paletteSymbol(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Overview:
        return QStringLiteral("square.grid.2x2");
    case SidebarItem::Agents:
        return QStringLiteral("bolt.fill");
    case SidebarItem::Usage:
        return QStringLiteral("chart.bar.xaxis");
    case SidebarItem::Sync:
        return QStringLiteral("icloud.and.arrow.up");
    // These four have no palette symbol of their own, so a new menu symbol for one of them changes
    // the palette too.
    case SidebarItem::Ports:
    case SidebarItem::Models:
    case SidebarItem::Chat:
    case SidebarItem::Profile:
        break;
    }
    return menuSymbol(item);
}

// The key follows the enumerator's number: value 0 gives "1", value 7 gives "8". Reordering the
// enum moves the shortcuts, and from value 9 on the text has two digits.
QString shortcutKey(SidebarItem item) { return QString::number(static_cast<int>(item) + 1); }

} // namespace SidebarItems
