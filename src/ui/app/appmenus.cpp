/*
 * Builds three menus once, in the constructor, and turns a click or shortcut on an entry into a
 * signal, leaving the work itself to whoever is connected. addAction makes the entries and also
 * records them in m_shortcutActions, the list that attachTo hands to a window. The Navigate
 * entries do one thing themselves: they write the chosen page to the settings before they signal.
 */
#include "ui/app/appmenus.h"

#include "support/settings.h"
#include "ui/dashboard/sidebaritem.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace {

// `key` is just the digit of the shortcut: "3" becomes Ctrl+Shift+3, which asks for the Terminal
// pane.
struct WorkspaceItem {
    const char* title;
    const char* key;
    ChatToolKind pane;
};

// The menu's order, which the shortcuts follow; it differs from the panes' own order.
constexpr WorkspaceItem workspaceItems[] = {
    { "Activity", "1", ChatToolKind::Activity },
    { "Git", "2", ChatToolKind::Git },
    { "Terminal", "3", ChatToolKind::Terminal },
    { "Files", "4", ChatToolKind::Files },
    { "Browser", "5", ChatToolKind::Browser },
    { "Computer", "6", ChatToolKind::Computer },
    { "Run", "7", ChatToolKind::Run },
};

} // namespace

AppMenus::AppMenus(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_app(std::make_unique<QMenu>(QStringLiteral("Vantrel")))
    , m_navigate(std::make_unique<QMenu>(QStringLiteral("Navigate")))
    , m_workspace(std::make_unique<QMenu>(QStringLiteral("Workspace")))
{
    connect(addAction(m_app.get(), QStringLiteral("Refresh"), QStringLiteral("Ctrl+R")), &QAction::triggered, this,
        &AppMenus::refreshRequested);
    m_app->addSeparator();
    connect(addAction(m_app.get(), QStringLiteral("Command Palette\u2026"), QStringLiteral("Ctrl+K")),
        &QAction::triggered, this, &AppMenus::commandPaletteRequested);
    // Emits the same signal as the entry above, so Ctrl+K and Ctrl+Shift+P both bring up the
    // palette.
    connect(addAction(m_app.get(), QStringLiteral("Run Command\u2026"), QStringLiteral("Ctrl+Shift+P")),
        &QAction::triggered, this, &AppMenus::commandPaletteRequested);
    m_app->addSeparator();
    connect(addAction(m_app.get(), QStringLiteral("Settings\u2026"), QStringLiteral("Ctrl+,")), &QAction::triggered,
        this, &AppMenus::settingsRequested);
    QAction* quit = addAction(m_app.get(), QStringLiteral("Quit Vantrel"), QStringLiteral("Ctrl+Q"));
    // A window's sheet takes the keyboard from it but passes Quit on.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &AppMenus::quitRequested);

    // Only the setting changes; an open dashboard follows it.
    for (const SidebarItem item : SidebarItems::allCases) {
        QAction* action = addAction(
            m_navigate.get(), SidebarItems::title(item), QStringLiteral("Ctrl+") + SidebarItems::shortcutKey(item));
        connect(action, &QAction::triggered, this, [this, item] {
            // Written before the signal, so a slot of pageChosen already finds the new page in the
            // settings.
            m_settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(item));
            Q_EMIT pageChosen();
        });
    }

    for (const WorkspaceItem& item : workspaceItems) {
        QAction* action = addAction(m_workspace.get(), QString::fromLatin1(item.title),
            QStringLiteral("Ctrl+Shift+") + QLatin1String(item.key));
        const ChatToolKind pane = item.pane;
        connect(action, &QAction::triggered, this, [this, pane] { Q_EMIT workspaceRequested(pane); });
    }
    m_workspace->addSeparator();
    // An empty optional means no pane at all, and 0 stays clear of the digits 1 to 7 used by the
    // panes.
    connect(addAction(m_workspace.get(), QStringLiteral("Close Workspace"), QStringLiteral("Ctrl+Shift+0")),
        &QAction::triggered, this, [this] { Q_EMIT workspaceRequested(std::nullopt); });
}

// Defined here, where QMenu is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
AppMenus::~AppMenus() = default;

QAction* AppMenus::addAction(QMenu* menu, const QString& title, const QString& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(QKeySequence(shortcut));
    // With this context a shortcut answers only in an active window that holds the action, so
    // attachTo is needed for each window that should have it.
    action->setShortcutContext(Qt::WindowShortcut);
    // A plain pointer: the menu owns the action, so the list is good only as long as the menus
    // live.
    m_shortcutActions.append(action);
    return action;
}

void AppMenus::attachTo(QWidget* window) const { window->addActions(m_shortcutActions); }
