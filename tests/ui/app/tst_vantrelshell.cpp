#include "chat/appevents.h"
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "support/fakechatdialogs.h"
#include "support/fakenotifier.h"
#include "support/fakeportal.h"
#include "support/fakesecretstore.h"
#include "support/gitfixture.h"
#include "support/settings.h"
#include "support/unfinishedwork.h"
#include "sync/cloudaccount.h"
#include "ui/app/appmenus.h"
#include "ui/app/vantrelshell.h"
#include "ui/chat/chatcomposer.h"
#include "ui/chat/chatprojectpicker.h"
#include "ui/chat/chatview.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/commandpalette/commandpaletteview.h"
#include "ui/components/qvconfirmsheet.h"
#include "ui/components/qvtextlabel.h"
#include "ui/dashboard/agentrowbutton.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/menubar/menuactivitycard.h"
#include "ui/menubar/menuagentrow.h"
#include "ui/menubar/menubarpopover.h"
#include "ui/menubar/menubarview.h"
#include "ui/menubar/menuportrow.h"
#include "ui/settings/settingsview.h"
#include "ui/window/windowframepersistor.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;
using Pane = std::optional<ChatToolKind>;

namespace {

class FakeDesktop final : public DesktopServices {
public:
    QStringList activated;
    bool activateRunning(const QString& appId) override
    {
        activated << appId;
        return true;
    }
    std::optional<DesktopEntry> installedEntry(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryNamed(const QString&) override { return std::nullopt; }
    void launch(const DesktopEntry&) override { }
    // Stands in for the desktop: the address reaches QDesktopServices' handler.
    void openUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }
    // What the desktop says when it cannot open an address; none when it can.
    std::optional<QString> openFailure;
    void openUrlReporting(const QUrl& url, QObject* context, Done done) override
    {
        if (!openFailure) {
            DesktopServices::openUrlReporting(url, context, std::move(done));
            return;
        }
        // Later, as the desktop's own helper answers after it ran.
        QTimer::singleShot(
            0, context, [done = std::move(done), message = *openFailure] { done(Status::failure(message)); });
    }
};

AgentSession working(const QString& id, AgentPlatform platform)
{
    AgentSession s;
    s.id = id;
    s.platform = platform;
    s.name = u"Task "_s + id;
    s.status = AgentStatus::Working;
    return s;
}

QAction* find(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// The question on screen with `title`, or any question when none is given.
QVConfirmSheet* shownQuestion(const QString& title = {})
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* sheet = qobject_cast<QVConfirmSheet*>(widget);
            sheet && sheet->isVisible() && (title.isEmpty() || sheet->title() == title))
            return sheet;
    return nullptr;
}

} // namespace

class TestVantrelShell final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    FakeSecretStore m_keyring;
    std::unique_ptr<CloudAccount> m_account;
    FakeNotifier m_notifier;
    FakeDesktop m_desktop;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_chat;
    UnfinishedWork m_unfinished;
    std::unique_ptr<VantrelShell> m_shell;
    AppStore::AgentCollection m_agents;
    LocalPortScan m_scan;
    int m_agentCalls = 0;
    QList<QUrl> m_opened;

    AppStore::Sources sources()
    {
        AppStore::Sources s;
        s.collectAgents = [this] {
            ++m_agentCalls;
            return QtFuture::makeReadyFuture(m_agents);
        };
        s.collectUsage = [](const QDateTime&, const QList<AgentSession>&) {
            return QtFuture::makeReadyFuture(QList<UsageSlice> {});
        };
        s.fetchCursorDay
            = [](const QDateTime&) { return QtFuture::makeReadyFuture(std::optional<CursorAccountUsage::DayUsage>()); };
        s.fetchCursorMeters
            = [] { return QtFuture::makeReadyFuture(std::optional<CursorAccountUsage::PeriodMeters>()); };
        s.collectProfileTrend = [](int) { return QtFuture::makeReadyFuture(ProfileUsageHistory {}); };
        s.scanPorts = [this] { return QtFuture::makeReadyFuture(m_scan); };
        s.stopListener = [](const LocalPort&) { return QtFuture::makeReadyFuture(std::optional<LocalPortError>()); };
        s.upload = [](const CloudAccount&, int, QObject*, CloudSyncClient::Completion) {};
        return s;
    }

    MenuBarView* popoverView() const { return m_shell->popover()->view(); }

    // The chat page's Files pane holds an edit that is not saved: leaving the page asks about it.
    void leaveAnUnsavedEdit()
    {
        auto* page = qobject_cast<ChatView*>(m_shell->dashboard()->pageWidget());
        QVERIFY(page);
        QVERIFY(QDir().mkpath(m_dir.filePath(u"project"_s)));
        QFile file(m_dir.filePath(u"project/a.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a") == 1);
        file.close();
        ChatFilesModel& files = page->workspace().files();
        files.setRoot(QUrl::fromLocalFile(m_dir.filePath(u"project"_s)));
        files.select(QUrl::fromLocalFile(file.fileName()));
        files.setPreviewText(u"b"_s);
    }

public Q_SLOTS:
    // Stands in for the browser.
    void openUrl(const QUrl& url) { m_opened << url; }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Pane>();
        QDesktopServices::setUrlHandler(u"http"_s, this, "openUrl");
    }

    void init()
    {
        m_shell.reset();
        m_chat.reset();
        m_store.reset();
        m_account.reset();
        QFile::remove(m_dir.filePath(u"shell.conf"_s));
        m_settings = std::make_unique<Settings>(m_dir.filePath(u"shell.conf"_s), nullptr);
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        m_agents = {};
        m_agents.claude.agents = { working(u"a"_s, AgentPlatform::Claude) };
        m_agents.claude.openCount = 1;
        m_agents.cursor.agents = { working(u"b"_s, AgentPlatform::Cursor) };
        m_agents.cursor.openCount = 1;
        LocalPort server;
        server.port = 5173;
        server.pid = 4242;
        server.command = u"node"_s;
        server.address = u"127.0.0.1"_s;
        m_scan = { { server }, std::nullopt };
        m_agentCalls = 0;
        m_opened.clear();
        m_desktop.activated.clear();
        m_desktop.openFailure.reset();
        m_store = std::make_unique<AppStore>(*m_settings, *m_account, m_notifier, sources());
        m_settings->setValue(u"onboarded"_s, true);
        m_discovery
            = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { {}, {}, std::chrono::milliseconds(100) }, nullptr);
        m_chat = std::make_unique<ChatStore>(*m_settings, *m_discovery, ChatStore::Backends {});
        m_chat->waitForHistory();
        m_shell = std::make_unique<VantrelShell>(*m_settings, *m_store, *m_chat, *m_account, m_desktop, &m_unfinished);
    }

    void cleanupTestCase()
    {
        m_shell.reset();
        QDesktopServices::unsetUrlHandler(u"http"_s);
    }

    void withoutATrayTheDashboardOpensAndStartsTheStore()
    {
        QVERIFY(!m_shell->hasTray()); // the offscreen platform has none
        m_shell->start();
        QVERIFY(m_shell->dashboard());
        QVERIFY(m_shell->dashboard()->isVisible());
        QTRY_COMPARE(m_store->snapshot().workingAgents().size(), 2);
        QVERIFY(m_agentCalls >= 1);
    }

    // Where a tray holds the app, later starts show only the tray item; the
    // first one opens the dashboard too, with the Welcome sheet over it.
    void theFirstStartShowsTheWelcomeSheet_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("dashboard");
        QTest::newRow("tray, first start") << true << false << true;
        QTest::newRow("tray, later start") << true << true << false;
        QTest::newRow("no tray, first start") << false << false << true;
        QTest::newRow("no tray, later start") << false << true << true;
    }
    void theFirstStartShowsTheWelcomeSheet()
    {
        QFETCH(bool, tray);
        QFETCH(bool, onboarded);
        QFETCH(bool, dashboard);
        m_settings->setValue(u"onboarded"_s, onboarded);
        m_shell->start(tray);
        QCOMPARE(m_shell->hasTray(), tray);
        QCOMPARE(bool(m_shell->dashboard()), dashboard);
        if (!dashboard)
            return;
        QVERIFY(m_shell->dashboard()->isVisible());
        if (onboarded) {
            QVERIFY(!m_shell->dashboard()->onboarding());
            return;
        }
        QTRY_VERIFY(m_shell->dashboard()->onboarding());
        QVERIFY(m_shell->dashboard()->onboarding()->isVisible());
    }

    // The welcome sheet holds the keyboard, yet Quit still quits from it; it
    // is no answer to the welcome, which shows again at the next start.
    void quitWorksOverTheWelcomeSheet()
    {
        m_settings->setValue(u"onboarded"_s, false);
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->start(false);
        QTRY_VERIFY(m_shell->dashboard()->onboarding());
        QWidget* sheet = m_shell->dashboard()->onboarding();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == sheet ? focus : sheet, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.size(), 1);
        QVERIFY(!m_settings->boolValue(u"onboarded"_s, false));
    }

    // The offscreen screen (800x600) is smaller than the dashboard's usual
    // frame and minimum: the first frame, a frame saved on a larger screen and
    // the minimum all fit its free area.
    void theDashboardFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::newRow("first frame") << QRect();
        QTest::newRow("frame saved on a larger screen") << QRect(100, 80, 1800, 1100);
        QTest::newRow("frame saved off to the side") << QRect(700, 500, 640, 480);
    }
    void theDashboardFitsTheScreen()
    {
        QFETCH(QRect, saved);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.width() < 1060 || available.height() < 680);
        if (!saved.isNull()) {
            QWidget earlier;
            earlier.setGeometry(saved);
            earlier.show();
            QVERIFY(QTest::qWaitForWindowExposed(&earlier));
            m_settings->setValue(WindowFramePersistor::settingsKey(u"VantrelDashboard"_s),
                QString::fromLatin1(earlier.saveGeometry().toBase64()));
        }
        m_shell->openDashboard();
        QWidget* dashboard = m_shell->dashboard();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard));
        QVERIFY2(available.contains(dashboard->frameGeometry()),
            qPrintable(u"%1,%2 %3x%4 in %5,%6 %7x%8, minimum %9x%10"_s.arg(dashboard->geometry().y())
                           .arg(dashboard->y())
                           .arg(dashboard->width())
                           .arg(dashboard->frameGeometry().height())
                           .arg(available.x())
                           .arg(available.y())
                           .arg(available.width())
                           .arg(available.height())
                           .arg(dashboard->minimumWidth())
                           .arg(dashboard->minimumHeight())));
        QVERIFY(dashboard->minimumWidth() <= available.width());
        QVERIFY(dashboard->minimumHeight() <= available.height());
    }

    void popoverShowsTheStoreAndReachesIt()
    {
        m_store->start();
        QTRY_COMPARE(m_store->snapshot().workingAgents().size(), 2);
        QTRY_VERIFY(m_store->lastPortScanAt().has_value());

        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->popover()));
        MenuBarView* view = popoverView();
        QCOMPARE(view->activityCard()->title(), u"2 agents working"_s);
        QCOMPARE(view->activityCard()->subtitle(), u"Claude + Cursor"_s);
        QTRY_COMPARE(view->findChildren<MenuPortRow*>().first()->port().port, 5173);

        const int before = m_agentCalls;
        QTest::mouseClick(view->findChild<QWidget*>(u"refreshButton"_s), Qt::LeftButton);
        QTRY_COMPARE(m_agentCalls, before + 1);

        QList<MenuAgentRow*> rows;
        for (MenuAgentRow* row : view->findChildren<MenuAgentRow*>()) {
            if (row->isVisibleTo(view) && row->agent().platform == AgentPlatform::Cursor)
                rows << row;
        }
        QCOMPARE(rows.size(), 1);
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        QCOMPARE(m_desktop.activated, AgentPlatforms::bundleIdentifiers(AgentPlatform::Cursor).mid(0, 1));

        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QTest::mouseClick(view->findChildren<MenuPortRow*>().first(), Qt::LeftButton);
        QCOMPARE(m_opened, QList<QUrl> { QUrl(u"http://localhost:5173"_s) });
    }

    void aClosedPopoverIsNotRedrawn()
    {
        m_store->start();
        QTRY_COMPARE(m_store->snapshot().workingAgents().size(), 2);
        MenuBarView* view = popoverView();
        QVERIFY(!view->isVisible());
        QCOMPARE(view->state().snapshot.agents.size(), 0);

        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QCOMPARE(view->state().snapshot.agents.size(), 2);
        m_shell->popover()->hide();

        m_agents.cursor.agents.clear();
        m_store->refreshAgents(false);
        QTRY_COMPARE(m_store->snapshot().workingAgents().size(), 1);
        QCOMPARE(view->state().snapshot.agents.size(), 2);
        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QCOMPARE(view->activityCard()->title(), u"1 agent working"_s);
    }

    void openingThePortsPageFromThePopover()
    {
        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QTest::mouseClick(popoverView()->findChild<QWidget*>(u"manageChip"_s), Qt::LeftButton);
        QCOMPARE(m_settings->stringValue(u"sidebarSelection"_s), u"ports"_s);
        QVERIFY(m_shell->dashboard() && m_shell->dashboard()->isVisible());
        QCOMPARE(m_shell->dashboard()->pageTitle(), u"Ports"_s);
        QVERIFY(!m_shell->popover()->isVisible());

        // The header button keeps the page the dashboard shows.
        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QTest::mouseClick(popoverView()->findChild<QWidget*>(u"openDashboardButton"_s), Qt::LeftButton);
        QCOMPARE(m_shell->dashboard()->pageTitle(), u"Ports"_s);
    }

    void menusReachTheStoreAndTheWorkspace()
    {
        AppMenus* menus = m_shell->menus();
        m_store->start();
        QTRY_VERIFY(m_agentCalls >= 1);
        QTRY_VERIFY(!m_store->isRefreshing());
        const int before = m_agentCalls;
        find(menus->appMenu(), u"Refresh"_s)->trigger();
        QTRY_COMPARE(m_agentCalls, before + 1);

        find(menus->appMenu(), u"Command Palette\u2026"_s)->trigger();
        QVERIFY(m_store->showCommandPalette());

        QSignalSpy workspace(&AppEvents::instance(), &AppEvents::chatOpenWorkspace);
        find(menus->workspaceMenu(), u"Git"_s)->trigger();
        QCOMPARE(workspace.size(), 1);
        QCOMPARE(workspace.first().at(0).value<Pane>(), Pane(ChatToolKind::Git));

        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        find(menus->appMenu(), u"Quit Vantrel"_s)->trigger();
        QTest::mouseClick(popoverView()->findChild<QWidget*>(u"quitButton"_s), Qt::LeftButton);
        QCOMPARE(quit.size(), 2);
    }

    // The tray's menu holds what works from it, Quit among its own items;
    // no workspace item, whose pane needs a chat page on screen.
    void trayMenuHoldsWhatWorksFromIt()
    {
        QMenu* menu = m_shell->trayMenu();
        QStringList top;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                top << action->text();
        }
        QVERIFY2(top.contains(u"Quit Vantrel"_s), qPrintable(top.join(u", "_s)));
        QVERIFY(top.contains(u"Open Dashboard"_s));
        QVERIFY(top.contains(u"Settings\u2026"_s));
        QVERIFY(!top.contains(u"Workspace"_s));
        QVERIFY(!top.contains(u"Vantrel"_s));
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        find(menu, u"Quit Vantrel"_s)->trigger();
        QCOMPARE(quit.size(), 1);
    }

    // Escape closes the Settings window, from wherever its keyboard is.
    void settingsWindowClosesOnEscape()
    {
        m_shell->openSettings();
        QPointer<QWidget> settings = m_shell->settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : settings.data(), Qt::Key_Escape);
        QTRY_VERIFY(!settings || !settings->isVisible());
    }

    // The Settings window is named in the taskbar and window list; the
    // dashboard keeps the empty title its own header stands in for.
    void settingsWindowHasItsOwnTitle()
    {
        m_shell->openDashboard();
        m_shell->openSettings();
        QWidget* settings = m_shell->settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QCOMPARE(settings->windowTitle(), u"Vantrel Settings"_s);
        QCOMPARE(settings->windowHandle()->title(), u"Vantrel Settings"_s);
        // Whoever renames it later does not take the name away.
        settings->setWindowTitle(u"Something else"_s);
        QTRY_COMPARE(settings->windowTitle(), u"Vantrel Settings"_s);
        QVERIFY(m_shell->dashboard()->windowTitle().isEmpty());
    }

    // A notification's default action opens the dashboard at its session:
    // the Agents page with that agent's row holding the keyboard, wherever
    // the dashboard was; a session no longer listed still opens the page.
    void aNotifiedSessionIsShown_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("listed");
        QTest::newRow("first row") << u"a"_s << true;
        QTest::newRow("second row") << u"b"_s << true;
        QTest::newRow("gone") << u"zz"_s << false;
    }

    void aNotifiedSessionIsShown()
    {
        QFETCH(QString, session);
        QFETCH(bool, listed);
        m_agents.claude.agents.first().startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        m_agents.cursor.agents.first().startedAt = QDateTime::currentDateTimeUtc().addSecs(-120);
        m_store->start();
        QTRY_COMPARE(m_store->snapshot().workingAgents().size(), 2);
        m_shell->openDashboard(SidebarItem::Ports);
        QVERIFY(QTest::qWaitForWindowActive(m_shell->dashboard()));

        m_shell->openSession(session);
        DashboardView* dashboard = m_shell->dashboard();
        QCOMPARE(dashboard->page(), SidebarItem::Agents);
        QVERIFY(QTest::qWaitForWindowActive(dashboard));
        if (!listed) {
            QVERIFY(!qobject_cast<AgentRowButton*>(QApplication::focusWidget()));
            return;
        }
        QTRY_VERIFY(qobject_cast<AgentRowButton*>(QApplication::focusWidget()));
        const auto* row = qobject_cast<AgentRowButton*>(QApplication::focusWidget());
        QCOMPARE(row->agent().id, session);
    }

    // A port the desktop cannot open is said in the popover, in the
    // desktop's words, and the popover stays; one that opens ends it.
    void aFailedOpenIsSaidInThePopover()
    {
        const QString gio = u"gio: http://localhost:5173: Failed to find default application for "
                            u"content type \u2018x-scheme-handler/http\u2019"_s;
        m_desktop.openFailure = gio;
        m_store->start();
        QTRY_VERIFY(m_store->lastPortScanAt().has_value());
        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->popover()));
        MenuBarView* view = popoverView();
        QTRY_COMPARE(view->findChildren<MenuPortRow*>().first()->port().port, 5173);
        auto* said = view->findChild<QVTextLabel*>(u"handOffText"_s);
        QVERIFY(said);
        QVERIFY(!said->isVisibleTo(view));

        QTest::mouseClick(view->findChildren<MenuPortRow*>().first(), Qt::LeftButton);
        QTRY_VERIFY(said->isVisibleTo(view));
        QCOMPARE(said->text(), gio);
        QVERIFY(m_shell->popover()->isVisible());

        m_desktop.openFailure.reset();
        QTest::mouseClick(view->findChildren<MenuPortRow*>().first(), Qt::LeftButton);
        QTRY_VERIFY(!m_shell->popover()->isVisible());
        QCOMPARE(m_opened, QList<QUrl> { QUrl(u"http://localhost:5173"_s) });
        // Opened again later, it no longer speaks of the old failure.
        m_shell->popover()->showAt(QRect(100, 0, 24, 24));
        QVERIFY(!said->isVisibleTo(view));
    }

    // Shortcuts pressed in the Settings window act on a dashboard the user can
    // see: it comes forward, with the palette holding the keyboard.
    void settingsShortcutsBringTheDashboardForward_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<QString>("page");
        QTest::newRow("Ctrl+K") << QKeyCombination(Qt::ControlModifier, Qt::Key_K) << true << u"agents"_s;
        QTest::newRow("Ctrl+Shift+P") << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_P) << true << u"agents"_s;
        QTest::newRow("Ctrl+3") << QKeyCombination(Qt::ControlModifier, Qt::Key_3) << false << u"ports"_s;
    }
    void settingsShortcutsBringTheDashboardForward()
    {
        QFETCH(QKeyCombination, keys);
        QFETCH(bool, palette);
        QFETCH(QString, page);
        m_shell->openDashboard(SidebarItem::Agents);
        m_shell->openSettings();
        QWidget* settings = m_shell->settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : settings, keys.key(), keys.keyboardModifiers());
        DashboardView* dashboard = m_shell->dashboard();
        QTRY_COMPARE(QApplication::activeWindow(), dashboard);
        QCOMPARE(m_settings->stringValue(u"sidebarSelection"_s), page);
        QCOMPARE(dashboard->pageTitle(), page == u"ports" ? u"Ports"_s : u"Agents"_s);
        QCOMPARE(m_store->showCommandPalette(), palette);
        if (palette)
            QTRY_COMPARE(QApplication::focusWidget(), dashboard->palette()->searchField());
    }

    // Every Quit path asks the chat page once about unsaved file edits; Cancel
    // keeps the app, the window and the edits.
    // In the window itself the window's own Ctrl+W is there too: with the
    // keyboard in the Files pane the key closes the pane's tab, not the window.
    void controlWInTheFilesPaneClosesItsTab_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("the editor's text") << u"text"_s;
        QTest::newRow("the explorer's search field") << u"search"_s;
    }

    void controlWInTheFilesPaneClosesItsTab()
    {
        QFETCH(QString, place);
        m_shell->openDashboard(SidebarItem::Chat);
        auto* page = qobject_cast<ChatView*>(m_shell->dashboard()->pageWidget());
        QWidget* window = m_shell->dashboard();
        QVERIFY(page);
        const QString project = m_dir.filePath(u"keys-project"_s);
        QVERIFY(QDir().mkpath(project));
        for (const QString& name : { u"a.txt"_s, u"b.txt"_s }) {
            QFile file(project + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("text\n") == 5);
        }
        m_chat->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(project), ChatMode::Agent);
        page->toggleWorkspace(ChatToolKind::Files);
        ChatFilesModel& files = page->workspace().files();
        QTRY_COMPARE(files.rootURL(), QUrl::fromLocalFile(project));
        // The workspace builds the pane anew when the conversation or its folder changes: the one shown.
        const auto shownPane = [page]() -> ChatFilesView* {
            for (ChatFilesView* candidate : page->findChildren<ChatFilesView*>())
                if (candidate->isVisible())
                    return candidate;
            return nullptr;
        };
        QTRY_VERIFY(shownPane());
        ChatFilesView* pane = shownPane();
        const QUrl a = QUrl::fromLocalFile(project + u"/a.txt"_s);
        const QUrl b = QUrl::fromLocalFile(project + u"/b.txt"_s);
        files.select(a);
        files.select(b);
        QWidget* target = nullptr;
        if (place == u"text"_s) {
            pane->setExplorerVisible(false);
            target = static_cast<ChatFilesEditor*>(pane->editor())->codeEditor();
        } else {
            pane->setExplorerVisible(true);
            target = pane->explorer()->findChild<QLineEdit*>();
        }
        QVERIFY(target);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        target->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(files.openTabURLs(), QList<QUrl> { a });
        QVERIFY(window->isVisible());
        QVERIFY(m_shell->dashboard());
    }

    void quittingAsksOnceAboutUnsavedEdits()
    {
        FakeChatDialogs* dialogs = nullptr;
        m_shell->setChatDialogs([&dialogs] {
            auto made = std::make_unique<FakeChatDialogs>();
            dialogs = made.get();
            return made;
        });
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->openDashboard(SidebarItem::Chat);
        auto* page = qobject_cast<ChatView*>(m_shell->dashboard()->pageWidget());
        QVERIFY(page && dialogs);
        QVERIFY(QDir().mkpath(m_dir.filePath(u"project"_s)));
        QFile file(m_dir.filePath(u"project/a.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a") == 1);
        file.close();
        ChatFilesModel& files = page->workspace().files();
        files.setRoot(QUrl::fromLocalFile(m_dir.filePath(u"project"_s)));
        files.select(QUrl::fromLocalFile(file.fileName()));
        files.setPreviewText(u"b"_s);

        dialogs->confirmAnswer = false;
        find(m_shell->menus()->appMenu(), u"Quit Vantrel"_s)->trigger();
        QTest::mouseClick(popoverView()->findChild<QWidget*>(u"quitButton"_s), Qt::LeftButton);
        QCOMPARE(dialogs->confirmations.size(), 2);
        QCOMPARE(quit.size(), 0);
        QVERIFY(m_shell->dashboard() && m_shell->dashboard()->isVisible());
        QVERIFY(files.hasUnsavedBuffers());

        // Without a tray closing the window also quits: still one question, one quit.
        dialogs->confirmAnswer = true;
        m_shell->requestQuit();
        QCOMPARE(dialogs->confirmations.size(), 3);
        QCOMPARE(quit.size(), 1);
        QTRY_VERIFY(!m_shell->dashboard());
    }

    // The offscreen platform has no tray: whatever the switch says, the
    // windows keep their taskbar entry, the only way back to them, and the
    // switch says why.
    void withoutATrayWindowsStayInTheTaskbar_data()
    {
        QTest::addColumn<QVariant>("showInDock");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
    }

    void withoutATrayWindowsStayInTheTaskbar()
    {
        QFETCH(QVariant, showInDock);
        QVERIFY(!m_shell->hasTray());
        if (showInDock.isValid())
            m_settings->setValue(u"showInDock"_s, showInDock);
        m_shell->openDashboard();
        QCOMPARE(m_shell->dashboard()->windowType(), Qt::Window);
        m_shell->openSettings();
        QCOMPARE(m_shell->settingsWindow()->windowType(), Qt::Window);
        m_shell->settingsWindow()->select(SettingsSection::General);
        QLabel* note = m_shell->settingsWindow()->taskbarNote();
        QVERIFY(note && note->isVisibleTo(m_shell->settingsWindow()));
        QCOMPARE(note->text(), u"This desktop has no tray, so Vantrel stays in the taskbar."_s);
    }

    // The Settings window's switch takes effect on the open windows at once,
    // and without a tray leaves them in the taskbar and shown.
    void taskbarSwitchAppliesAtOnce()
    {
        m_shell->openDashboard();
        m_shell->openSettings();
        m_settings->setValue(u"showInDock"_s, false);
        QCOMPARE(m_shell->dashboard()->windowType(), Qt::Window);
        QCOMPARE(m_shell->settingsWindow()->windowType(), Qt::Window);
        QVERIFY(m_shell->settingsWindow()->isVisible());
        QVERIFY(m_shell->dashboard()->isVisible());
        m_settings->setValue(u"showInDock"_s, true);
        QCOMPARE(m_shell->dashboard()->windowType(), Qt::Window);
        QVERIFY(m_shell->dashboard()->isVisible());
    }

    // A file or folder chooser waits for the user without holding the app:
    // whatever happens while it is open (a notification opens the Agents
    // page, Ctrl+1..4, the chat is deleted, the window closes, Quit,
    // SIGTERM), the call that opened it has long returned, and the answer
    // goes to the chat that asked if it is still there, else nowhere.
    void aChooserOpenWhileThePageGoes_data()
    {
        QTest::addColumn<bool>("portal"); // the desktop's chooser, else Qt's dialog
        QTest::addColumn<bool>("folder"); // the project picker's, else the composer's files
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("reaches"); // the answer reaches the chat that asked
        const QStringList ways { u"nothing"_s, u"notification"_s, u"Ctrl+1"_s, u"Ctrl+2"_s, u"Ctrl+3"_s, u"Ctrl+4"_s,
            u"chat deleted"_s, u"window closed"_s, u"quit"_s, u"SIGTERM"_s };
        for (const bool portal : { true, false }) {
            for (const bool folder : { false, true }) {
                for (const QString& way : ways) {
                    const QString name
                        = (portal ? u"portal, "_s : u"Qt dialog, "_s) + (folder ? u"folder, "_s : u"files, "_s) + way;
                    QTest::newRow(qPrintable(name)) << portal << folder << way << (way == u"nothing"_s);
                }
            }
        }
    }
    void aChooserOpenWhileThePageGoes()
    {
        QFETCH(bool, portal);
        QFETCH(bool, folder);
        QFETCH(QString, way);
        QFETCH(bool, reaches);
        std::unique_ptr<FakePortal> desktop;
        if (portal) {
            desktop = std::make_unique<FakePortal>();
            QVERIFY(desktop->registered);
            desktop->holding = true;
        }
        const QString chosen = m_dir.filePath(u"chosen"_s);
        QVERIFY(QDir().mkpath(chosen));
        QFile file(chosen + u"/notes.txt"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QUrl answer = QUrl::fromLocalFile(folder ? chosen : file.fileName());
        if (desktop)
            desktop->uris = { answer.toString(QUrl::FullyEncoded) };

        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->openDashboard(SidebarItem::Chat);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        const QString id
            = m_chat->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_dir.path()), ChatMode::Agent);
        m_chat->selectSession(id);
        auto* page = qobject_cast<ChatView*>(m_shell->dashboard()->pageWidget());
        QVERIFY(page);
        const QPointer<ChatComposer> composer = page->composer();

        // Each step runs from the event loop, whichever loop that is.
        bool returned = false;
        bool nested = false;
        int stage = 0;
        QTimer steps;
        steps.setInterval(10);
        connect(&steps, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (stage == 0) {
                if (portal ? desktop->asked.isEmpty() : !dialog)
                    return;
                nested = !returned;
                stage = 1;
                if (way == u"notification"_s)
                    m_shell->openSession(u"a"_s);
                else if (way.startsWith(u"Ctrl+"_s))
                    find(m_shell->menus()->navigateMenu(),
                        SidebarItems::title(static_cast<SidebarItem>(way.mid(5).toInt() - 1)))
                        ->trigger();
                else if (way == u"chat deleted"_s)
                    m_chat->deleteSession(id);
                else if (way == u"window closed"_s)
                    m_shell->dashboard()->close();
                else if (way == u"quit"_s)
                    m_shell->requestQuit();
                else if (way == u"SIGTERM"_s) {
                    // As the app does: the event loop ends, the windows go.
                    QCoreApplication::exit(0);
                    if (m_shell->dashboard())
                        delete m_shell->dashboard();
                }
                return;
            }
            if (stage == 1) {
                if (desktop) {
                    desktop->answerHeld();
                } else if (dialog) {
                    // As the user would: into the folder, the file's name typed, the choice made.
                    const QUrl where
                        = folder ? answer : answer.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
                    if (dialog->directoryUrl() != where)
                        dialog->setDirectoryUrl(where);
                    if (!folder && !dialog->selectedUrls().contains(answer)) {
                        if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
                            name->setText(answer.fileName());
                        return;
                    }
                    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                }
                stage = 2;
                return;
            }
            if (stage == 2) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                stage = 3;
            }
        });
        steps.start();
        if (folder)
            composer->projectPicker()->pickFolder();
        else
            composer->pickFiles();
        returned = true;
        QTRY_COMPARE_WITH_TIMEOUT(stage, 3, 20000);
        steps.stop();
        QVERIFY(!nested);
        if (way == u"quit"_s)
            QCOMPARE(quit.size(), 1);
        const bool pageStays = way == u"nothing"_s || way == u"chat deleted"_s;
        QTRY_COMPARE(bool(composer), pageStays);
        // The desktop's chooser goes with the page that asked.
        if (desktop)
            QTRY_COMPARE(desktop->closed.size(), pageStays ? 0 : 1);
        if (!composer)
            return;
        if (reaches) {
            QTRY_COMPARE(folder ? composer->projectURL().value_or(QUrl()) : composer->attachments().value(0), answer);
        } else {
            QTest::qWait(50);
            QVERIFY(composer->attachments().isEmpty());
            QVERIFY(composer->projectURL() != std::optional<QUrl>(answer));
        }
        // No chooser is left behind.
        QTRY_VERIFY(!qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
    }

    // Once the quit goes on, the app only waits for the user's work to end:
    // a notification, the tray's Open Dashboard or Settings opens no window
    // that would vanish with the process a few seconds later.
    void nothingOpensOnceTheQuitGoes_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Open Dashboard") << u"dashboard"_s;
        QTest::newRow("a notification") << u"notification"_s;
        QTest::newRow("Settings") << u"settings"_s;
    }
    void nothingOpensOnceTheQuitGoes()
    {
        QFETCH(QString, way);
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->openDashboard(SidebarItem::Overview);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        m_shell->requestQuit();
        QTRY_COMPARE(quit.size(), 1);
        QTRY_VERIFY(!m_shell->dashboard());
        if (way == u"dashboard"_s)
            m_shell->openDashboard();
        else if (way == u"notification"_s)
            m_shell->openSession(u"a"_s);
        else
            m_shell->openSettings();
        QVERIFY(!m_shell->dashboard());
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible(), window->metaObject()->className());
    }

    // Quit right after a slow Sign out asks whether to quit once the keyring
    // has answered; when it answers while the question is open, the question
    // goes and the quit goes on, with nobody answering it.
    void theQuitQuestionGoesOnceNothingIsLeft()
    {
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->openDashboard(SidebarItem::Overview);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        UnfinishedWork::Handle keyring = m_unfinished.begin(u"the removal of the token from the system keyring"_s);
        QPointer<QVConfirmSheet> asked;
        bool keyringAnswered = false;
        QTimer steps;
        steps.setInterval(10);
        QElapsedTimer sinceAnswer;
        connect(&steps, &QTimer::timeout, this, [&] {
            if (!keyringAnswered) {
                asked = shownQuestion(u"Quit when this has finished?"_s);
                if (!asked)
                    return;
                keyringAnswered = true;
                keyring.reset();
                sinceAnswer.start();
            } else if (asked && sinceAnswer.elapsed() > 10000) {
                asked->reject(); // nobody else would ever close it
            }
        });
        steps.start();
        m_shell->requestQuit();
        QTRY_VERIFY_WITH_TIMEOUT(keyringAnswered, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 20000);
        QTRY_VERIFY(!asked);
        steps.stop();
    }

    // SIGTERM while the quit question waits: the quit goes on without an
    // answer, and the question goes with it instead of staying on screen
    // until the process has ended.
    void aTerminationTakesTheQuitQuestionAway()
    {
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->openDashboard(SidebarItem::Overview);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        UnfinishedWork::Handle keyring = m_unfinished.begin(u"the removal of the token from the system keyring"_s);
        m_shell->requestQuit();
        QTRY_VERIFY(shownQuestion(u"Quit when this has finished?"_s));
        QPointer<QVConfirmSheet> asked = shownQuestion(u"Quit when this has finished?"_s);
        // What the app connects the termination signals to.
        m_shell->quitGoes();
        QTRY_VERIFY(!asked || !asked->isVisible());
        // The quit of the signal is the app's own; no answer was given here.
        QCOMPARE(quit.size(), 0);
        keyring.reset();
        QTest::qWait(50);
        QCOMPARE(quit.size(), 0);
    }

    // SIGTERM quits without the Quit command's questions, at whatever point
    // of them it comes: a Quit after it goes on with it and asks nothing (nor
    // does the window it closes), and the page's question that follows "Quit
    // When Done" (its unsaved edits) goes with the quit.
    void aTerminationLeavesNoQuitQuestionOnScreen_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before Quit") << u"before"_s;
        QTest::newRow("while the page asks after Quit When Done") << u"page"_s;
    }
    void aTerminationLeavesNoQuitQuestionOnScreen()
    {
        QFETCH(QString, when);
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        // As the app does.
        connect(m_shell.get(), &VantrelShell::quitRequested, this, [] { QApplication::closeAllWindows(); });
        m_shell->openDashboard(SidebarItem::Chat);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        leaveAnUnsavedEdit();
        UnfinishedWork::Handle keyring = m_unfinished.begin(u"the removal of the token from the system keyring"_s);
        int quits = 0;
        if (when == u"before"_s) {
            m_shell->quitGoes();
            m_shell->requestQuit();
            quits = 1;
            QTRY_VERIFY(!m_shell->dashboard());
        } else {
            m_shell->requestQuit();
            QTRY_VERIFY(shownQuestion(u"Quit when this has finished?"_s));
            shownQuestion(u"Quit when this has finished?"_s)->accept();
            QTRY_VERIFY(shownQuestion(u"Discard unsaved changes?"_s));
            m_shell->quitGoes();
        }
        QTRY_VERIFY(!shownQuestion());
        QCOMPARE(quit.size(), quits);
        // Nothing that was asked comes back, nor answers, once the work ends.
        keyring.reset();
        QCoreApplication::processEvents();
        QVERIFY(!shownQuestion());
        QCOMPARE(quit.size(), quits);
    }

    // The user's last action wins: starting the app again while its quit
    // waits for an answer (the shell's question, or the page's after "Quit
    // When Done") or for the user's work calls that quit off. The question
    // goes, the dashboard shows, and nothing quits once the work is done.
    void aStartCallsOffAWaitingQuit_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("the quit question open") << u"question"_s;
        QTest::newRow("the page asks after Quit When Done") << u"page"_s;
        QTest::newRow("waiting for the work after Quit When Done") << u"work"_s;
    }
    void aStartCallsOffAWaitingQuit()
    {
        QFETCH(QString, when);
        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        // As the app does.
        connect(m_shell.get(), &VantrelShell::quitRequested, this, [] { QApplication::closeAllWindows(); });
        m_shell->openDashboard(SidebarItem::Chat);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        if (when == u"page"_s)
            leaveAnUnsavedEdit();
        UnfinishedWork::Handle keyring = m_unfinished.begin(u"the removal of the token from the system keyring"_s);
        m_shell->requestQuit();
        QTRY_VERIFY(shownQuestion(u"Quit when this has finished?"_s));
        int quits = 0;
        if (when != u"question"_s) {
            shownQuestion(u"Quit when this has finished?"_s)->accept();
            if (when == u"page"_s) {
                QTRY_VERIFY(shownQuestion(u"Discard unsaved changes?"_s));
            } else {
                quits = 1;
                QTRY_COMPARE(quit.size(), quits);
                QTRY_VERIFY(!m_shell->dashboard());
            }
        }

        m_shell->startedAgain();
        QTRY_VERIFY(!shownQuestion());
        QVERIFY(m_shell->dashboard());
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->dashboard()));
        keyring.reset();
        QTRY_VERIFY(m_unfinished.running().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(quit.size(), quits);
        QVERIFY(!shownQuestion());
        QVERIFY(m_shell->dashboard() && m_shell->dashboard()->isVisible());

        // The app goes on as before: a later Quit quits.
        m_shell->requestQuit();
        if (when == u"page"_s) {
            QTRY_VERIFY(shownQuestion(u"Discard unsaved changes?"_s));
            shownQuestion(u"Discard unsaved changes?"_s)->accept();
        }
        QTRY_COMPARE(quit.size(), quits + 1);
    }

    // A commit the user started is never dropped by quitting: Quit says it
    // runs and how long quitting waits for it; Cancel keeps the app; once the
    // window has gone the commit still finishes, as plain git's would. Last:
    // the git fixture points HOME and XDG_* at its own folders.
    void quittingAsksAboutACommitAndLetsItFinish()
    {
        // The page and the shell each ask through dialogs of their own: the last one made is the shell's.
        QList<FakeChatDialogs*> made;
        m_shell->setChatDialogs([&made] {
            auto dialogs = std::make_unique<FakeChatDialogs>();
            made.append(dialogs.get());
            return dialogs;
        });
        GitFixture fixture;
        QVERIFY(fixture.isValid());
        const QString repository = fixture.createRepository();
        // The hook holds the commit until the test lets it go.
        const QString go = fixture.path(u"go"_s);
        GitFixture::write(repository + u"/.git/hooks/pre-commit"_s,
            "#!/bin/sh\nwhile [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.05; done\n");
        QVERIFY(QFile::setPermissions(repository + u"/.git/hooks/pre-commit"_s,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        GitFixture::write(repository + u"/a.txt"_s, "a\n");
        fixture.git(repository, { u"add"_s, u"a.txt"_s });
        QVERIFY(fixture.lastSucceeded());

        QSignalSpy quit(m_shell.get(), &VantrelShell::quitRequested);
        m_shell->openDashboard(SidebarItem::Chat);
        auto* page = qobject_cast<ChatView*>(m_shell->dashboard()->pageWidget());
        QVERIFY(page);
        m_chat->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(repository), ChatMode::Agent);
        ChatGitModel& git = page->workspace().git();
        git.show(QUrl::fromLocalFile(repository));
        QTRY_COMPARE_WITH_TIMEOUT(git.committableCount(), 1, 30000);
        git.setCommitMessage(u"Add a"_s);
        git.commit();
        QCOMPARE(git.busyOperation().value_or(QString()), u"Committing"_s);
        QCOMPARE(m_unfinished.running(), QStringList { u"the commit in "_s + repository });

        m_shell->requestQuit(); // answered with Cancel
        QCOMPARE(made.size(), 2);
        FakeChatDialogs* dialogs = made.last();
        QCOMPARE(dialogs->confirmations.size(), 1);
        const ChatDialogs::Confirmation question = dialogs->confirmations.constFirst();
        QCOMPARE(question.title, u"Quit when this has finished?"_s);
        QCOMPARE(question.message,
            u"Still running: the commit in "_s + repository
                + u". Vantrel waits for it to finish, at most 10 seconds, before it quits."_s);
        QCOMPARE(question.acceptText, u"Quit When Done"_s);
        QCOMPARE(quit.size(), 0);
        QVERIFY(m_shell->dashboard() && m_shell->dashboard()->isVisible());

        dialogs->confirmAnswer = true;
        m_shell->requestQuit();
        QCOMPARE(dialogs->confirmations.size(), 2);
        QVERIFY(made.first()->confirmations.isEmpty()); // nothing unsaved on the page
        QCOMPARE(quit.size(), 1);
        QTRY_VERIFY(!m_shell->dashboard()); // the pane and its model are gone
        GitFixture::write(go, "");
        QTRY_COMPARE_WITH_TIMEOUT(m_unfinished.running(), QStringList {}, 60000);
        QCOMPARE(fixture.git(repository, { u"log"_s, u"-1"_s, u"--format=%s"_s }), u"Add a"_s);
        QCOMPARE(fixture.git(repository, { u"status"_s, u"--porcelain"_s }), QString());
    }
};

QTEST_MAIN(TestVantrelShell)
#include "tst_vantrelshell.moc"
