#include "ui/app/vantrelshell.h"

#include "chat/appevents.h"
#include "store/appstore.h"
#include "support/settings.h"
#include "support/unfinishedwork.h"
#include "sync/cloudaccount.h"
#include "ui/app/appmenus.h"
#include "ui/app/menubarbinding.h"
#include "ui/app/trayiconart.h"
#include "ui/chat/chatsystemdialogs.h"
#include "ui/dashboard/agentspage.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/menubar/menubarpopover.h"
#include "ui/menubar/menubarview.h"
#include "ui/settings/settingsview.h"
#include "ui/window/keyboardkeeper.h"
#include "ui/window/windowchrome.h"
#include "ui/window/windowfit.h"
#include "ui/window/windowframepersistor.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <utility>

namespace {

const QString dashboardFrameName = QStringLiteral("VantrelDashboard");
constexpr QSize dashboardMinimumSize(1060, 680);
constexpr QSize dashboardDefaultSize(1320, 820);

void bringForward(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

VantrelShell::VantrelShell(Settings& settings, AppStore& store, ChatStore& chat, CloudAccount& account,
    DesktopServices& desktop, UnfinishedWork* unfinished, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_chat(chat)
    , m_account(account)
    , m_desktop(desktop)
    , m_unfinished(unfinished)
    , m_menus(new AppMenus(settings, this))
    , m_popover(std::make_unique<MenuBarPopover>())
{
    // The Welcome sheet, alerts and every other dialog fit the screen they open on.
    WindowFit::fitSheets(QCoreApplication::instance());
    MenuBarView* view = m_popover->view();
    m_binding = new MenuBarBinding(store, account, desktop, *view, this);
    connect(view, &MenuBarView::openDashboardRequested, this,
        [this](std::optional<SidebarItem> page) { openDashboard(page); });
    connect(view, &MenuBarView::quitRequested, this, &VantrelShell::requestQuit);

    connect(m_menus, &AppMenus::refreshRequested, &m_store, &AppStore::refreshAll);
    // The palette lives in the dashboard: asked for anywhere, it comes up there with the keyboard.
    connect(m_menus, &AppMenus::commandPaletteRequested, this, [this] {
        openDashboard();
        m_store.setShowCommandPalette(true);
    });
    // A page picked from the Settings window is shown, not switched behind it.
    connect(m_menus, &AppMenus::pageChosen, this, [this] {
        if (m_settingsView && QApplication::activeWindow() == m_settingsView)
            openDashboard();
    });
    connect(m_menus, &AppMenus::settingsRequested, this, &VantrelShell::openSettings);
    connect(m_menus, &AppMenus::quitRequested, this, &VantrelShell::requestQuit);
    connect(m_menus, &AppMenus::workspaceRequested, this,
        [](std::optional<ChatToolKind> pane) { Q_EMIT AppEvents::instance().chatOpenWorkspace(pane); });
    m_menus->attachTo(m_popover.get());

    connect(&m_store, &AppStore::snapshotChanged, this, &VantrelShell::updateTrayIcon);
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == countVisibleKey())
            updateTrayIcon();
        if (key == showInDockKey()) {
            for (QWidget* window :
                { static_cast<QWidget*>(m_dashboard.data()), static_cast<QWidget*>(m_settingsView.data()) }) {
                if (!window)
                    continue;
                // Changing the flag hides the window; show it again as it was.
                const bool visible = window->isVisible();
                window->setWindowFlag(Qt::Tool, staysOffTaskbar());
                if (visible)
                    window->show();
            }
        }
    });
}

VantrelShell::~VantrelShell()
{
    delete m_dashboard.data();
    delete m_settingsView.data();
}

DashboardView* VantrelShell::dashboard() const { return m_dashboard.data(); }
SettingsView* VantrelShell::settingsWindow() const { return m_settingsView.data(); }

QString VantrelShell::countVisibleKey() { return QStringLiteral("menuBarCountVisible"); }
QString VantrelShell::showInDockKey() { return QStringLiteral("showInDock"); }

void VantrelShell::start() { start(QSystemTrayIcon::isSystemTrayAvailable()); }

void VantrelShell::start(bool trayAvailable)
{
    if (trayAvailable) {
        createTray();
        m_store.start();
        // A tray icon alone is easy to miss on a first start.
        if (!m_settings.boolValue(DashboardView::onboardedKey(), false))
            openDashboard();
    } else {
        openDashboard();
    }
}

QMenu* VantrelShell::trayMenu()
{
    if (m_trayMenu)
        return m_trayMenu.get();
    // What works without a window: the workspace items act on a chat page,
    // and Quit is not hidden in a submenu.
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(QStringLiteral("Open Dashboard"), this, [this] { openDashboard(); });
    m_trayMenu->addMenu(m_menus->navigateMenu());
    m_trayMenu->addAction(QStringLiteral("Refresh"), &m_store, &AppStore::refreshAll);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("Settings\u2026"), this, &VantrelShell::openSettings);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("Quit Vantrel"), this, &VantrelShell::requestQuit);
    return m_trayMenu.get();
}

void VantrelShell::createTray()
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(trayMenu());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!m_quitGoes && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick))
            m_popover->toggleAt(m_tray->geometry());
    });
    updateTrayIcon();
    m_tray->show();
}

void VantrelShell::updateTrayIcon()
{
    if (!m_tray)
        return;
    const int count = int(m_store.snapshot().workingAgents().size());
    const bool countVisible = m_settings.boolValue(countVisibleKey(), true);
    if (count == m_trayCount && countVisible == m_trayCountVisible)
        return;
    m_trayCount = count;
    m_trayCountVisible = countVisible;
    m_tray->setIcon(TrayIconArt::icon(count, countVisible));
    m_tray->setToolTip(TrayIconArt::toolTip(count));
}

bool VantrelShell::staysOffTaskbar() const
{
    // Without a tray, a window off the taskbar could not be found again.
    return m_tray && !m_settings.boolValue(showInDockKey(), true);
}

void VantrelShell::applyTaskbarVisibility(QWidget* window) const
{
    if (staysOffTaskbar())
        window->setWindowFlag(Qt::Tool, true);
}

void VantrelShell::openDashboard(std::optional<SidebarItem> page)
{
    if (m_quitGoes)
        return;
    if (page)
        m_settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(*page));
    if (!m_dashboard) {
        auto* dashboard = new DashboardView(DashboardContext {
            m_settings, m_store, m_chat, m_account, m_desktop, AppEvents::instance(), m_chatDialogs, m_unfinished });
        dashboard->setAttribute(Qt::WA_DeleteOnClose);
        // The Browser pane's first web view makes the native window anew.
        KeyboardKeeper::install(dashboard);
        dashboard->resize(dashboardDefaultSize);
        applyTaskbarVisibility(dashboard);
        const bool hadFrame = m_settings.contains(WindowFramePersistor::settingsKey(dashboardFrameName));
        WindowFramePersistor::persist(dashboard, dashboardFrameName, &m_settings);
        WindowFit::apply(dashboard, dashboardMinimumSize, !hadFrame);
        m_menus->attachTo(dashboard);
        connect(dashboard, &DashboardView::contentShown, &m_store, &AppStore::start);
        connect(dashboard, &DashboardView::settingsRequested, this, [this, dashboard] { openSettingsFor(dashboard); });
        connect(dashboard, &DashboardView::quitRequested, this, &VantrelShell::requestQuit);
        // Without a tray the dashboard is the app's only window.
        connect(dashboard, &DashboardView::closed, this, [this] {
            if (!m_tray && !m_quitting) {
                quitGoes();
                Q_EMIT quitRequested();
            }
        });
        m_dashboard = dashboard;
    }
    bringForward(m_dashboard);
}

void VantrelShell::openSession(const QString& agentId)
{
    openDashboard(SidebarItem::Agents);
    if (auto* agents = qobject_cast<AgentsPage*>(m_dashboard ? m_dashboard->pageWidget() : nullptr))
        agents->showAgent(agentId);
}

void VantrelShell::requestQuit()
{
    // Once the quit goes on (SIGTERM too), a Quit goes on with it and asks nothing.
    if (m_quitGoes) {
        m_quitting = true;
        Q_EMIT quitRequested();
        return;
    }
    if (m_quitting)
        return;
    // Closing the window first asks its page once; the application's own
    // closing of windows on quit then finds nothing left to ask about.
    m_quitting = true;
    // The quit's questions, the shell's and the page's, go with it when the
    // quit goes on without their answers (SIGTERM).
    auto* questions = new QObject(this);
    m_quitQuestions = questions;
    askToWaitForUnfinishedWork(questions, [this, questions](bool go) {
        const auto finish = [this, questions](bool closed) {
            questions->deleteLater();
            if (closed) {
                quitGoes();
                Q_EMIT quitRequested();
            }
            m_quitting = false;
        };
        if (!go)
            finish(false);
        else if (m_dashboard)
            m_dashboard->closeAsking(finish, questions);
        else
            finish(true);
    });
}

void VantrelShell::quitGoes()
{
    m_quitGoes = true;
    delete m_quitQuestions;
    // Its windows close without asking either: what the page would ask about goes with the process.
    if (m_dashboard)
        m_dashboard->leaveWithoutAsking();
    if (m_tray)
        m_tray->hide();
    m_popover->hide();
}

void VantrelShell::startedAgain()
{
    delete m_quitQuestions;
    m_quitting = false;
    if (std::exchange(m_quitGoes, false) && m_tray)
        m_tray->show();
    openDashboard();
}

void VantrelShell::setChatDialogs(std::function<std::unique_ptr<ChatDialogs>()> factory)
{
    m_chatDialogs = std::move(factory);
    m_dialogs.reset();
}

void VantrelShell::askToWaitForUnfinishedWork(QObject* context, std::function<void(bool)> done)
{
    // The question follows the work while it is open, and goes once nothing is left.
    const auto running = [unfinished = m_unfinished]() -> std::optional<QString> {
        const QStringList running = unfinished ? unfinished->running() : QStringList();
        if (running.isEmpty())
            return std::nullopt;
        return QStringLiteral("Still running: %1. Vantrel waits for it to finish, at most %2 seconds, before it quits.")
            .arg(running.join(QStringLiteral("; ")))
            .arg(UnfinishedWork::quitBound.count());
    };
    const std::optional<QString> message = running();
    if (!message) {
        done(true);
        return;
    }
    if (!m_dialogs)
        m_dialogs = m_chatDialogs ? m_chatDialogs() : nullptr;
    if (!m_dialogs)
        m_dialogs = std::make_unique<ChatSystemDialogs>();
    QWidget* asker = m_dashboard && m_dashboard->isVisible() ? m_dashboard.data() : QApplication::activeWindow();
    ChatDialogs::Confirmation question { QStringLiteral("Quit when this has finished?"), *message,
        QStringLiteral("Quit When Done"), false };
    question.watch = [this](std::function<void()> changed) {
        return connect(m_unfinished, &UnfinishedWork::changed, this, std::move(changed));
    };
    question.current = running;
    m_dialogs->confirm(asker, question, context, std::move(done));
}

QScreen* VantrelShell::screenOfAsker(QWidget* asking) const
{
    // A menu or shortcut asks from the active window; the tray's menu from
    // no window, so the dashboard, when it is open, stands for the app.
    if (!asking)
        asking = QApplication::activeWindow();
    if (!asking && m_dashboard && m_dashboard->isVisible())
        asking = m_dashboard;
    if (asking && asking->window()->isVisible()) {
        const QWidget* window = asking->window();
        if (QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center()))
            return screen;
        return window->screen();
    }
    return QGuiApplication::screenAt(QCursor::pos());
}

void VantrelShell::openSettings() { openSettingsFor(nullptr); }

void VantrelShell::openSettingsFor(QWidget* asking)
{
    if (m_quitGoes)
        return;
    if (!m_settingsView) {
        auto* settings = new SettingsView(m_settings, m_store, m_account, AutostartEntry::forRunningApplication());
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->setTrayAvailable(hasTray());
        applyTaskbarVisibility(settings);
        // Its header has no name of its own, so the taskbar and window list need one.
        WindowChrome::apply(settings, QStringLiteral("Vantrel Settings"));
        WindowFit::apply(settings, settings->minimumSize(), true, screenOfAsker(asking));
        m_menus->attachTo(settings);
        m_settingsView = settings;
    }
    bringForward(m_settingsView);
}
