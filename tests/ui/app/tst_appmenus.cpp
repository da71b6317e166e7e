/*
 * Drives the application's menus and checks what each entry does: navigation writes the
 * sidebarSelection setting, while workspace and application entries emit signals from AppMenus.
 * Before each test function or data row, init() builds a new Settings and AppMenus pair. The
 * table-driven tests look an action up by title, compare its shortcut and trigger it directly; the
 * last test sends real key presses to a window the menus are attached to.
 */
#include "support/settings.h"
#include "ui/app/appmenus.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using Pane = std::optional<ChatToolKind>;
using namespace Qt::StringLiterals;

namespace {

// Matches the whole text, including a trailing ellipsis, and returns the first hit. The result is
// null when nothing matches, so callers check it with QVERIFY before using it.
QAction* find(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

class TestAppMenus final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Declared before m_menus, which is built on it: members are destroyed in reverse order, so
    // the menus go first.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppMenus> m_menus;

private Q_SLOTS:
    // QSignalSpy stores signal arguments as QVariant, so the optional type has to be known to the
    // meta-type system before workspaceRequested is spied on.
    void initTestCase() { qRegisterMetaType<Pane>(); }

    void init()
    {
        // The old menus must go before the assignment below destroys the Settings object they were
        // built with.
        m_menus.reset();
        m_settings = std::make_unique<Settings>(m_dir.filePath(u"vantrel.conf"_s), nullptr);
        // Every test uses the same file in m_dir, so a page selected by an earlier test could
        // still be stored. appMenuRequests() relies on the key being absent.
        m_settings->remove(u"sidebarSelection"_s);
        m_menus = std::make_unique<AppMenus>(*m_settings);
    }

    void navigateOnlySelectsThePage_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("page");

        // The digit is the entry's place in the menu, counted from 1: Ports is third in
        // navigateListsEveryPageInOrder() and has Ctrl+3, Cloud Sync is sixth and has Ctrl+6.
        QTest::newRow("overview") << u"Overview"_s << u"Ctrl+1"_s << u"overview"_s;
        QTest::newRow("ports") << u"Ports"_s << u"Ctrl+3"_s << u"ports"_s;
        QTest::newRow("sync") << u"Cloud Sync"_s << u"Ctrl+6"_s << u"sync"_s;
        QTest::newRow("profile") << u"Profile"_s << u"Ctrl+8"_s << u"profile"_s;
    }

    void navigateOnlySelectsThePage()
    {
        QFETCH(QString, title);
        QFETCH(QString, shortcut);
        QFETCH(QString, page);
        QAction* action = find(m_menus->navigateMenu(), title);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        // Created just before the trigger, so a count of 1 means that selecting a page changes one
        // setting once and touches no other.
        QSignalSpy changed(m_settings.get(), &Settings::valueChanged);
        action->trigger();
        QCOMPARE(m_settings->stringValue(u"sidebarSelection"_s), page);
        QCOMPARE(changed.size(), 1);
    }

    void navigateListsEveryPageInOrder()
    {
        QStringList titles;
        for (const QAction* action : m_menus->navigateMenu()->actions())
            titles << action->text();
        QCOMPARE(titles,
            (QStringList { u"Overview"_s, u"Agents"_s, u"Ports"_s, u"Usage"_s, u"Models"_s, u"Cloud Sync"_s, u"Chat"_s,
                u"Profile"_s }));
    }

    void workspaceOpensPanes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<Pane>("pane");

        QTest::newRow("activity") << u"Activity"_s << u"Ctrl+Shift+1"_s << Pane(ChatToolKind::Activity);
        QTest::newRow("files before run") << u"Files"_s << u"Ctrl+Shift+4"_s << Pane(ChatToolKind::Files);
        QTest::newRow("run last") << u"Run"_s << u"Ctrl+Shift+7"_s << Pane(ChatToolKind::Run);
        // An empty Pane is the request to close the workspace; it travels through the same signal
        // as the requests to open one.
        QTest::newRow("close") << u"Close Workspace"_s << u"Ctrl+Shift+0"_s << Pane();
    }

    void workspaceOpensPanes()
    {
        QFETCH(QString, title);
        QFETCH(QString, shortcut);
        QFETCH(Pane, pane);
        QAction* action = find(m_menus->workspaceMenu(), title);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QSignalSpy requested(m_menus.get(), &AppMenus::workspaceRequested);
        action->trigger();
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.first().at(0).value<Pane>(), pane);
    }

    void appMenuRequests_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QByteArray>("signal");

        // SIGNAL() turns the signature into a string, which lets each row name its signal as data;
        // the test hands it to QSignalSpy's string-based constructor.
        QTest::newRow("refresh") << u"Refresh"_s << u"Ctrl+R"_s << QByteArray(SIGNAL(refreshRequested()));
        QTest::newRow("palette") << u"Command Palette\u2026"_s << u"Ctrl+K"_s
                                 << QByteArray(SIGNAL(commandPaletteRequested()));
        // Shares its signal with the Command Palette row: two titles and two shortcuts lead to the
        // same request.
        QTest::newRow("run command") << u"Run Command\u2026"_s << u"Ctrl+Shift+P"_s
                                     << QByteArray(SIGNAL(commandPaletteRequested()));
        QTest::newRow("settings") << u"Settings\u2026"_s << u"Ctrl+,"_s << QByteArray(SIGNAL(settingsRequested()));
        QTest::newRow("quit") << u"Quit Vantrel"_s << u"Ctrl+Q"_s << QByteArray(SIGNAL(quitRequested()));
    }

    void appMenuRequests()
    {
        QFETCH(QString, title);
        QFETCH(QString, shortcut);
        QFETCH(QByteArray, signal);
        QAction* action = find(m_menus->appMenu(), title);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QSignalSpy spy(m_menus.get(), signal.constData());
        action->trigger();
        QCOMPARE(spy.size(), 1);
        // Nothing else happens: the page stays unselected.
        QVERIFY(!m_settings->contains(u"sidebarSelection"_s));
    }

    void shortcutsWorkInAttachedWindows()
    {
        QWidget window;
        m_menus->attachTo(&window);
        window.show();
        window.activateWindow();
        // Qt delivers window shortcuts only in the active window, so the key presses have to wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(m_settings->stringValue(u"sidebarSelection"_s), u"ports"_s);

        QSignalSpy workspace(m_menus.get(), &AppMenus::workspaceRequested);
        // Ctrl+Shift+7 belongs to Run, while plain Ctrl+digit selects pages, so this also shows
        // that the two shortcut groups stay apart.
        QTest::keyClick(&window, Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(workspace.size(), 1);
        QCOMPARE(workspace.first().at(0).value<Pane>(), Pane(ChatToolKind::Run));

        QSignalSpy palette(m_menus.get(), &AppMenus::commandPaletteRequested);
        QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(palette.size(), 1);
    }
};

QTEST_MAIN(TestAppMenus)
#include "tst_appmenus.moc"
