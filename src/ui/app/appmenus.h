#pragma once

#include "chat/chatenums.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class Settings;

// The application's menus and their keyboard shortcuts: "Vantrel" (refresh,
// the command palette, settings, quit), "Navigate" (the dashboard's pages)
// and "Workspace" (the chat page's panes). Windows take the actions so the
// shortcuts work wherever the app has focus; the tray menu shows the menus.
class AppMenus final : public QObject {
    Q_OBJECT
public:
    explicit AppMenus(Settings& settings, QObject* parent = nullptr);
    ~AppMenus() override;

    QMenu* appMenu() const { return m_app.get(); }
    QMenu* navigateMenu() const { return m_navigate.get(); }
    QMenu* workspaceMenu() const { return m_workspace.get(); }

    // Every action that has a shortcut.
    QList<QAction*> shortcutActions() const { return m_shortcutActions; }
    // Lets the shortcuts work while `window` is active.
    void attachTo(QWidget* window) const;

Q_SIGNALS:
    void refreshRequested();
    void commandPaletteRequested();
    // A Navigate entry wrote its page to the settings.
    void pageChosen();
    void settingsRequested();
    void quitRequested();
    // Opens a pane of the chat page's workspace, or closes the workspace.
    void workspaceRequested(std::optional<ChatToolKind> pane);

private:
    QAction* addAction(QMenu* menu, const QString& title, const QString& shortcut);

    Settings& m_settings;
    std::unique_ptr<QMenu> m_app;
    std::unique_ptr<QMenu> m_navigate;
    std::unique_ptr<QMenu> m_workspace;
    QList<QAction*> m_shortcutActions;
};
