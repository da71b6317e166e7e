#pragma once

#include "ui/dashboard/sidebaritem.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppMenus;
class AppStore;
class ChatDialogs;
class ChatStore;
class CloudAccount;
class DashboardView;
class DesktopServices;
class MenuBarBinding;
class MenuBarPopover;
class QMenu;
class QScreen;
class QSystemTrayIcon;
class Settings;
class SettingsView;
class UnfinishedWork;

// The application's visible parts and how they hang together: the tray item
// with its count and popover, the dashboard and Settings windows, and the
// menus with their shortcuts. Where the desktop has no tray, the dashboard
// opens at start so that the app is never invisible, and closing it quits.
class VantrelShell final : public QObject {
    Q_OBJECT
public:
    // Quit asks about what `unfinished` holds (a commit, a keyring change).
    VantrelShell(Settings& settings, AppStore& store, ChatStore& chat, CloudAccount& account, DesktopServices& desktop,
        UnfinishedWork* unfinished = nullptr, QObject* parent = nullptr);
    ~VantrelShell() override;

    // Shows the tray item (and starts the store), or the dashboard without a
    // tray. The first start opens the dashboard beside the tray item, so that
    // the Welcome sheet is seen.
    void start();
    // The same, with the desktop's tray given rather than asked (tests).
    void start(bool trayAvailable);

    // Selects `page` when given, then shows and raises the dashboard.
    void openDashboard(std::optional<SidebarItem> page = std::nullopt);
    // Opens the dashboard at a monitored session (an agent id of the store).
    void openSession(const QString& agentId);
    void openSettings();
    // The same, asked for from `asking`: the window opens on its screen.
    void openSettingsFor(QWidget* asking);
    // Every Quit command comes here: work the user started that still runs is
    // asked about (quitting waits for it), the dashboard's page may ask (the
    // window closes with it), then quitRequested() is emitted once answered.
    // Nothing happens when the user cancels.
    void requestQuit();
    // The quit goes on, however it was asked for (also without the Quit
    // command: SIGTERM): the tray goes and no window opens any more, as the
    // process ends once the user's work has.
    void quitGoes();
    // The user started the app again: a quit that waits for an answer or for
    // their work is called off (its questions go, the tray comes back), and
    // the dashboard comes forward.
    void startedAgain();
    // The chat page's dialogs for dashboards opened from now on (tests answer them).
    // The shell's own question at quit comes from the same factory.
    void setChatDialogs(std::function<std::unique_ptr<ChatDialogs>()> factory);

    bool hasTray() const { return m_tray != nullptr; }
    QSystemTrayIcon* tray() const { return m_tray; }
    MenuBarPopover* popover() const { return m_popover.get(); }
    // The tray icon's menu.
    QMenu* trayMenu();
    // The open windows, or null.
    DashboardView* dashboard() const;
    SettingsView* settingsWindow() const;
    AppMenus* menus() const { return m_menus; }

    // The tray's count: the number of working agents unless switched off.
    static QString countVisibleKey();
    static QString showInDockKey();

Q_SIGNALS:
    void quitRequested();

private:
    void createTray();
    void updateTrayIcon();
    // Windows stay off the taskbar when "showInDock" is false and a tray holds the app.
    bool staysOffTaskbar() const;
    QScreen* screenOfAsker(QWidget* asking) const;
    void applyTaskbarVisibility(QWidget* window) const;
    // `done` gets the answer only while `context` lives; the question goes with it.
    void askToWaitForUnfinishedWork(QObject* context, std::function<void(bool)> done);

    Settings& m_settings;
    AppStore& m_store;
    ChatStore& m_chat;
    CloudAccount& m_account;
    DesktopServices& m_desktop;
    UnfinishedWork* m_unfinished;
    AppMenus* m_menus;
    std::unique_ptr<MenuBarPopover> m_popover;
    MenuBarBinding* m_binding = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    QPointer<DashboardView> m_dashboard;
    QPointer<SettingsView> m_settingsView;
    int m_trayCount = -1;
    bool m_trayCountVisible = true;
    bool m_quitting = false;
    bool m_quitGoes = false;
    std::function<std::unique_ptr<ChatDialogs>()> m_chatDialogs;
    std::unique_ptr<ChatDialogs> m_dialogs; // made when first asked
    // Receives the answers to the quit's questions while they are open; the questions go with it.
    QPointer<QObject> m_quitQuestions;
};
