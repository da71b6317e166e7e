/*
 * Drives the real dashboard window through Qt Test, over a fixture that holds the stores and
 * settings in a temporary directory. The stored value "sidebarSelection" is the main channel:
 * tests, menus, palette commands, the bell and chat rows write it, and the view answers by
 * building the page it names. A typical test calls fixture(), writes what must be there at start,
 * builds a DashboardView from the fixture's context, and then acts through store setters, clicks,
 * keys or accessible actions. The view is a local object, so it is gone before cleanup() drops the
 * stores it works on. Motion is reduced unless a test turns it on, which lets checks follow an
 * action directly.
 */
#include "../../../gallery/dashboardfixture.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "support/fakechatdialogs.h"
#include "support/motiontesting.h"
#include "ui/chat/chatapprovalbanner.h"
#include "ui/chat/chatview.h"
#include "ui/commandpalette/commandpalettemodel.h"
#include "ui/commandpalette/commandpaletteview.h"
#include "ui/components/errorbanner.h"
#include "ui/components/qvlivepill.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvrevealtransition.h"
#include "ui/components/qvsettingsheader.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/agentrowbutton.h"
#include "ui/dashboard/chatwaitinglist.h"
#include "ui/dashboard/dashboardbuttons.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/dashboard/onboarding/onboardingdialog.h"
#include "ui/dashboard/overviewpage.h"
#include "ui/dashboard/sidebarchatmodel.h"
#include "ui/dashboard/sidebaridentitybutton.h"
#include "ui/dashboard/sidebarview.h"
#include "ui/dashboard/usage/profileview.h"
#include "ui/dashboard/usage/tokenactivityheatmap.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QAbstractItemModelTester>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Lists a menu's checkable entries in order, with " ✓" after each checked one, so "Overview ✓"
// means that the menu marks the Overview. The menu is never popped up: emitting aboutToShow by
// hand gives whatever is connected to it the chance to bring the entries up to date first.
QStringList pageEntries(QMenu* menu)
{
    QStringList out;
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        // Commands such as "Refresh workspace" share the menu with the pages but cannot be
        // checked, so this test keeps them out of the list.
        if (action->isSeparator() || !action->isCheckable())
            continue;
        out << action->text() + (action->isChecked() ? u" ✓"_s : QString());
    }
    return out;
}

// Finds the first action whose text matches exactly, after the same refresh through aboutToShow as
// in pageEntries(). It returns null when nothing matches, and the menu still owns the action it
// returns.
QAction* entry(QMenu* menu, const QString& text)
{
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Shows the window at the size the motion tests picture it at.
bool showWindow(QWidget& view)
{
    // The size is set before show() so that the first layout, and any transition that starts from
    // it, already works at 1200 by 800.
    view.resize(1200, 800);
    view.show();
    // QVERIFY returns from the function it stands in, so the helper hands back a bool for the
    // caller's own QVERIFY to stop the test.
    return QTest::qWaitForWindowExposed(&view);
}

} // namespace

// Holds one fixture and its directory at a time. Qt Test runs init() and cleanup() around each
// test function, and around each row of a data-driven one, so no row sees the settings or chats of
// the row before.
class TestDashboardView final : public QObject {
    Q_OBJECT

private:
    // Declared before the fixture, so that it is destroyed after it: the stores may still use
    // their files while they shut down.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DashboardFixture> m_fixture;

    // Builds a fresh fixture in a fresh directory. It must run before settings(), select() or
    // selection(), which all go through m_fixture, and before any view is made from the context.
    DashboardFixture& fixture(DashboardFixture::Options options = {})
    {
        // An earlier fixture has to go before the next line replaces the directory it was built
        // on.
        m_fixture.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        m_fixture = std::make_unique<DashboardFixture>(QDir(m_dir->path()), options);
        return *m_fixture;
    }
    Settings& settings() { return *m_fixture->settings; }
    // Writes the page as any other writer of the setting would. An open view follows inside this
    // call, which is why tests can check the page on the next line without waiting.
    void select(const QString& page) { settings().setValue(u"sidebarSelection"_s, page); }
    // Reads what is stored, not what the view shows. The two differ for an unknown value:
    // "nonsense" stays stored while the view shows the Overview.
    QString selection() { return settings().stringValue(u"sidebarSelection"_s); }

private Q_SLOTS:
    // Tests that switch motion on may leave the variable at "0"; setting it again here keeps that
    // from reaching the next test or row.
    void init() { QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1")); }
    // Runs after the test function has returned, so its local views are already destroyed. The
    // order matters here too: first the stores, then their directory.
    void cleanup()
    {
        m_fixture.reset();
        m_dir.reset();
    }

    // An invalid QVariant means that the setting is not written at all, while the "empty" row
    // holds a valid variant with an empty string and so does get written. Both must lead to the
    // Overview, as must an unknown id and "Overview" with a capital, since ids are matched by
    // case.
    void routes_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<SidebarItem>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pageMenu");
        QTest::addColumn<int>("width");

        QTest::newRow("absent") << QVariant() << SidebarItem::Overview << u"Overview"_s << true << 1080;
        QTest::newRow("unknown, a palette id")
            << QVariant(u"settings"_s) << SidebarItem::Overview << u"Overview"_s << true << 1080;
        QTest::newRow("wrong case") << QVariant(u"Overview"_s) << SidebarItem::Overview << u"Overview"_s << true
                                    << 1080;
        QTest::newRow("empty") << QVariant(QString()) << SidebarItem::Overview << u"Overview"_s << true << 1080;
        QTest::newRow("agents") << QVariant(u"agents"_s) << SidebarItem::Agents << u"Agents"_s << true << 760;
        QTest::newRow("ports") << QVariant(u"ports"_s) << SidebarItem::Ports << u"Ports"_s << true << 1080;
        QTest::newRow("sync") << QVariant(u"sync"_s) << SidebarItem::Sync << u"Cloud Sync"_s << true << 760;
        QTest::newRow("chat: the page alone") << QVariant(u"chat"_s) << SidebarItem::Chat << QString() << false << 0;
        QTest::newRow("profile: its own bar, no title")
            << QVariant(u"profile"_s) << SidebarItem::Profile << QString() << false << 760;
    }
    void routes()
    {
        QFETCH(QVariant, stored);
        QFETCH(SidebarItem, page);
        fixture();
        if (stored.isValid())
            settings().setValue(u"sidebarSelection"_s, stored);
        // The value is stored before the view exists, so this covers how a window picks its first
        // page; followsEveryWriterAndRebuildsThePage() covers changes while it is open.
        DashboardView view(m_fixture->context());
        QCOMPARE(view.page(), page);
        QTEST(view.pageTitle(), "title");
        QTEST(view.pageMenu() != nullptr, "pageMenu");
        QTEST(view.contentWidthLimit(), "width");
        QVERIFY(view.pageWidget());
        // Some pages have no header of the shared kind, so the subtitle is compared only where
        // there is one.
        if (view.pageHeader())
            QCOMPARE(view.pageHeader()->subtitle(), SidebarItems::subtitle(page));
        // The stored value is never rewritten.
        QCOMPARE(settings().value(u"sidebarSelection"_s), stored);
    }

    // Leaving a page and coming back gives a new page widget instead of the old one, so nothing
    // may keep a pointer to a page across a switch.
    void followsEveryWriterAndRebuildsThePage()
    {
        fixture();
        DashboardView view(m_fixture->context());
        select(u"chat"_s);
        // A QPointer turns null when the page is destroyed. A raw pointer could not show that, and
        // might even equal a new page allocated at the same address.
        QPointer<QWidget> firstChat = view.pageWidget();
        QVERIFY(firstChat);
        select(u"models"_s);
        QCOMPARE(view.pageTitle(), u"Models"_s);
        select(u"chat"_s);
        QVERIFY(view.pageWidget() != firstChat.data());
        // The old page may outlive the switch until the event loop runs, so its end is waited for
        // instead of checked at once.
        QTRY_VERIFY(!firstChat); // the left page is destroyed
        select(u"nonsense"_s);
        QCOMPARE(view.page(), SidebarItem::Overview);
    }

    // A store update that changes what the working agents do shows in their
    // rows, and the rows stay the same widgets (the one under the pointer
    // keeps its highlight, a press in progress its row); an agent that stops
    // takes its row with it.
    void agentRowsFollowTheirAgents_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("overview") << u"overview"_s;
        QTest::newRow("agents") << u"agents"_s;
    }
    void agentRowsFollowTheirAgents()
    {
        QFETCH(QString, page);
        fixture();
        select(page);
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        // Looks the rows up anew on each call, because the set changes with the store and a list
        // kept from earlier could hold rows that are gone.
        const auto rows = [&view] { return view.pageWidget()->findChildren<AgentRowButton*>(); };
        const auto rowOf = [&rows](const QString& id) -> AgentRowButton* {
            for (AgentRowButton* row : rows())
                if (row->agent().id == id)
                    return row;
            return nullptr;
        };
        const QString first = u"claude:fixture-0"_s;
        m_fixture->store->refreshAgents(false);
        QTRY_COMPARE(rows().size(), 3);
        // Guarded pointers, so that a row that was destroyed and built again shows up as null
        // below instead of as a dangling address.
        QList<QPointer<AgentRowButton>> before;
        for (AgentRowButton* row : rows())
            before.append(row);
        QCOMPARE(rowOf(first)->agent().model, u"claude-sonnet-4-5"_s);

        // The hook changes the agents that the next refresh collects, so nothing happens until
        // refreshAgents() runs. Only the model and name change; the id stays, and the id is what
        // ties a row to its agent.
        m_fixture->adjustAgents = [](AppStore::AgentCollection& c) {
            c.claude.agents[0].model = u"claude-haiku-4-5"_s;
            c.claude.agents[0].name = u"Fix the flaky test"_s;
        };
        m_fixture->store->refreshAgents(false);
        QTRY_COMPARE(rowOf(first)->agent().model, u"claude-haiku-4-5"_s);
        QVERIFY2(rowOf(first)->accessibleName().contains(u"Fix the flaky test"_s),
            qPrintable(rowOf(first)->accessibleName()));
        // Each earlier row must still exist and still be among the page's rows. A row that was
        // rebuilt fails the first half, and one that was taken off the page fails the second.
        for (const QPointer<AgentRowButton>& row : before)
            QVERIFY(row && rows().contains(row.data()));

        // This replaces the earlier hook, so the changed model and name no longer apply; one agent
        // of three goes, which leaves two rows.
        m_fixture->adjustAgents = [](AppStore::AgentCollection& c) { c.claude.agents.removeFirst(); };
        m_fixture->store->refreshAgents(false);
        QTRY_COMPARE(rows().size(), 2);
        QVERIFY(!rowOf(first));
    }

    void pageSwitchMovesUnlessMotionIsReduced_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void pageSwitchMovesUnlessMotionIsReduced()
    {
        QFETCH(bool, reduce);
        // Set before the view is built, so the whole life of the window runs under the one
        // setting.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        fixture();
        select(u"ports"_s);
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        QVERIFY(view.findChildren<QVPageTransition*>().isEmpty()); // the first page just appears

        select(u"agents"_s);
        // The window follows at once either way; only the picture moves.
        QCOMPARE(view.page(), SidebarItem::Agents);
        // The limit goes from 1080 on Ports to 760 on Agents in the same call, even while a
        // transition is still running.
        QCOMPARE(view.contentWidthLimit(), 760);
        // The page's parent is the block that the transition reports as its incoming widget, not
        // the page itself.
        QWidget* block = view.pageWidget()->parentWidget();
        QPointer<QVPageTransition> transition = view.findChild<QVPageTransition*>();
        // With reduced motion there must be no transition object at all, not one that merely ends
        // quickly, so there is nothing left to check.
        if (reduce) {
            QVERIFY(!transition);
            return;
        }
        QVERIFY(transition);
        QCOMPARE(transition->incoming(), block);
        // No events have run since the switch, so the transition must still be in its first half,
        // and the offset checked next must still be over 3 and at most 6.
        QVERIFY(transition->progress() < 0.5);
        QVERIFY(transition->incomingOffset() > 3 && transition->incomingOffset() <= 6);
        // The live block carries no graphics effect, neither during the move nor after it; the
        // checks at the end also cover the widgets inside it.
        QVERIFY(!block->graphicsEffect());
        // The transition removes itself when it is done, which the QPointer shows by turning null.
        QTRY_VERIFY(!transition);
        QVERIFY(block->findChildren<QGraphicsEffect*>().isEmpty());
        QVERIFY(!block->graphicsEffect());
    }

    // Follows one palette through coming, leaving, and both again with motion reduced. Showing and
    // hiding go through the store, and the view answers within the call, so the transition can be
    // caught at its first frame.
    void paletteScalesAndFadesInAndOut()
    {
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "0"));
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));

        m_fixture->store->setShowCommandPalette(true);
        QVERIFY(view.palette());
        QPointer<QVRevealTransition> coming = view.findChild<QVRevealTransition*>();
        QVERIFY(coming);
        QVERIFY(coming->revealing());
        // Read before any event is handled, so the reveal stands at its very start: nothing shown
        // yet, at 98.5 percent of full size.
        QCOMPARE(coming->shown(), 0.0);
        QCOMPARE(coming->scale(), 0.985);
        // The live palette holds the keyboard from the start.
        QVERIFY(view.palette()->searchField()->hasFocus());
        QVERIFY(!view.palette()->graphicsEffect());
        // The backdrop only fades; the picture that scales holds the panel
        // and its shadow, without the backdrop (or the dimming doubles there).
        const QVRevealTransition::Layers layers = view.palette()->layers(&view);
        // The backdrop is a colour of its own in the layers, apart from the picture of the panel,
        // and must not be fully transparent.
        QVERIFY(layers.backdrop.alpha() > 0);
        const QWidget* panel = view.palette()->panel();
        // The panel's corner is mapped into window coordinates because the layer's rectangle is
        // given relative to the view. It may be larger than the panel, to make room for the
        // shadow.
        QVERIFY(layers.panel.rect.contains(QRect(panel->mapTo(&view, QPoint(0, 0)), panel->size())));
        // In the window of 1200 pixels this means under 600, so a picture that took in the
        // full-width backdrop would fail.
        QVERIFY(layers.panel.rect.width() < view.width() / 2);
        const QImage picture = layers.panel.picture.toImage();
        // The corner lies outside the panel and must be fully clear, where a backdrop painted into
        // the picture would leave some alpha; the middle lies on the panel and must be opaque.
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2).alpha(), 255);
        QTRY_VERIFY(!coming);

        m_fixture->store->setShowCommandPalette(false);
        // palette() is null as soon as the store says hidden. What still fades on screen is the
        // transition, a separate object that nobody reaches through the view's palette().
        QVERIFY(!view.palette()); // gone at once for everyone else
        QPointer<QVRevealTransition> going = view.findChild<QVRevealTransition*>();
        QVERIFY(going);
        QVERIFY(!going->revealing());
        // Leaving starts from the fully shown state, since the reveal above was waited out to its
        // end.
        QCOMPARE(going->shown(), 1.0);
        QCOMPARE(going->scale(), 1.0);
        QTRY_VERIFY(!going);

        // The setting changes while the window is open and must hold for the next showing, so it
        // cannot be something read once at construction.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1"));
        m_fixture->store->setShowCommandPalette(true);
        QVERIFY(view.palette());
        QVERIFY(!view.findChild<QVRevealTransition*>());
        m_fixture->store->setShowCommandPalette(false);
        QVERIFY(!view.findChild<QVRevealTransition*>());
    }

    // Each key hint shows its key once: the glyph leads its text, with no symbol beside it.
    void paletteKeyHintsShowTheirKeyOnce()
    {
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        m_fixture->store->setShowCommandPalette(true);
        QVERIFY(view.palette());
        QStringList hints;
        for (const QLabel* label : view.palette()->panel()->findChildren<QLabel*>()) {
            const QString text = label->text();
            // The panel holds other labels too, so the hints are picked out by their full text. A
            // hint whose wording changes is not collected and shows as missing in the final
            // comparison.
            if (text != u"↑↓ navigate"_s && text != u"↵ run"_s && text != u"esc close"_s)
                continue;
            hints.append(text);
            const QWidget* box = label->parentWidget();
            // A hint that sits directly on the panel has no box of its own. Searching the whole
            // panel would then blame it for pictures that belong to something else.
            if (box == view.palette()->panel())
                continue;
            // The search includes the hint label itself, so neither it nor a neighbour in its box
            // may carry a pixmap.
            for (const QLabel* beside : box->findChildren<QLabel*>())
                QVERIFY2(beside->pixmap().isNull(), qPrintable(text));
        }
        // Comparing the whole list also catches a hint that appears twice or out of order, not
        // just one that is absent.
        QCOMPARE(hints, (QStringList { u"↑↓ navigate"_s, u"↵ run"_s, u"esc close"_s }));
        m_fixture->store->setShowCommandPalette(false);
    }

    void pageMenusListSixPages()
    {
        fixture();
        // An unknown stored page shows as the Overview, and the menus must mark the page shown
        // rather than the value stored.
        select(u"bogus"_s);
        DashboardView view(m_fixture->context());
        const QStringList expected { u"Overview ✓"_s, u"Agents"_s, u"Ports"_s, u"Usage"_s, u"Models"_s,
            u"Cloud Sync"_s };
        QCOMPARE(pageEntries(view.pageMenu()), expected);
        // The sidebar's workspace menu and the header's page menu must agree in entries, order and
        // check mark.
        QCOMPARE(pageEntries(view.sidebar()->workspaceMenu()), expected);
        QVERIFY(entry(view.sidebar()->workspaceMenu(), u"Refresh workspace"_s));

        // Triggering the action writes the setting, the view follows it, and the check mark moves
        // with the page: a full round through the shared value.
        entry(view.pageMenu(), u"Cloud Sync"_s)->trigger();
        QCOMPARE(selection(), u"sync"_s);
        QCOMPARE(view.pageTitle(), u"Cloud Sync"_s);
        QVERIFY(pageEntries(view.pageMenu()).contains(u"Cloud Sync ✓"_s));
        select(u"profile"_s);
        // Profile is not among the six entries, so while it is open no entry may be checked, least
        // of all the one left from before.
        QCOMPARE(pageEntries(view.sidebar()->workspaceMenu()).filter(u"✓"_s), QStringList {});
    }

    // Chats that wait for the user lead the Agents page and the header's
    // pill, each named for what it waits on; a row opens its chat, from the
    // keyboard as from the pointer, at the card of what it waits on.
    void waitingChatsLeadTheAgentsPage()
    {
        DashboardFixture::Options options;
        options.waitingChats = true;
        fixture(options);
        select(u"agents"_s);
        DashboardView view(m_fixture->context());
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The stores start after the window is up, so the requests reach a page that is already
        // showing and must update itself.
        m_fixture->store->start();
        // askInChats() is called again and again until it reports success, because the chats may
        // not be ready to ask right after start().
        QTRY_VERIFY(m_fixture->askInChats());
        auto* waiting = view.pageWidget()->findChild<ChatWaitingList*>();
        QVERIFY(waiting);
        QTRY_COMPARE(waiting->rowTexts().size(), 3);
        // Each row, in the list's order of chats: its word and the request in words.
        QMap<QString, QString> requests;
        // Keyed by the words after the last ": " of the accessible name, which is the state and
        // not the title. This leaves the order of rows out of the comparison, and a title with a
        // colon in it does no harm.
        for (const QAbstractButton* row : waiting->rows())
            requests.insert(row->accessibleName().section(u": "_s, -1), row->accessibleDescription());
        const QMap<QString, QString> expected { { u"Needs approval"_s, u"Claude asks to use Bash"_s },
            { u"Needs your answer"_s, u"Claude asks you a question"_s },
            { u"Plan to review"_s, u"Claude asks you to approve a plan"_s } };
        QCOMPARE(requests, expected);
        QTRY_COMPARE(view.livePill()->text(), u"3 waiting for you"_s);
        QVERIFY(view.livePill()->isWaiting());

        // The third row is taken so that a window which simply opened the first waiting chat, or
        // kept the active one, would fail.
        QAbstractButton* row = waiting->rows().at(2);
        const QString title = row->accessibleName().section(u": "_s, 0, 0);
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Space);
        QTRY_COMPARE(selection(), u"chat"_s);
        const std::optional<ChatSession> opened = m_fixture->chat->activeSession();
        QVERIFY(opened);
        QCOMPARE(opened->title(), title);
        auto* chat = qobject_cast<ChatView*>(view.pageWidget());
        QVERIFY(chat);
        // Climbs from the chat page's focus widget towards the window until it meets a banner,
        // since the focus is on some control inside the card and not on the card itself. The first
        // banner met decides, and its request must be the one open in the opened chat.
        const auto inTheCard = [chat, &opened] {
            QWidget* focus = chat->focusWidget();
            for (QWidget* part = focus; part; part = part->parentWidget()) {
                if (auto* card = qobject_cast<ChatApprovalBanner*>(part))
                    return card->request().id == opened->openRequest()->request.id;
            }
            return false;
        };
        // The card may take the focus a little after the page is built, so this is waited for.
        QTRY_VERIFY(inTheCard());
    }

    // A waiting chat's desktop notification, clicked with another page or
    // another chat in front, opens that chat at the card of what it waits on.
    void notifiedChatOpensAtItsCard()
    {
        DashboardFixture::Options options;
        options.waitingChats = true;
        fixture(options);
        select(u"overview"_s);
        DashboardView view(m_fixture->context());
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        m_fixture->store->start();
        QTRY_VERIFY(m_fixture->askInChats());
        // Collects the ids of sessions with an open request, read afresh on each call so that the
        // wait below sees them arrive.
        const auto waitingChats = [&] {
            QStringList ids;
            for (const ChatSession& session : m_fixture->chat->sessions()) {
                if (session.openRequest())
                    ids << session.id;
            }
            return ids;
        };
        QTRY_COMPARE(waitingChats().size(), 3);
        // A copy of the ids, so the loop below does not depend on the store's list while chats are
        // being opened.
        const QStringList waiting = waitingChats();
        // The keyboard is in the card of what the chat waits on.
        const auto inTheCard = [this](const DashboardView& dashboard, const QString& id) {
            const auto* chat = qobject_cast<ChatView*>(dashboard.pageWidget());
            const QString requestId = m_fixture->chat->session(id)->openRequest()->request.id;
            for (QWidget* part = chat ? chat->focusWidget() : nullptr; part; part = part->parentWidget()) {
                if (auto* card = qobject_cast<ChatApprovalBanner*>(part))
                    return card->request().id == requestId;
            }
            return false;
        };
        // The first id is opened from the Overview, the others with a different chat already in
        // front, so both ways in are covered by one loop.
        for (const QString& id : std::as_const(waiting)) {
            view.openWaitingChat(id);
            QTRY_COMPARE(selection(), u"chat"_s);
            QCOMPARE(m_fixture->chat->activeSessionID(), id);
            QTRY_VERIFY2(inTheCard(view, id), qPrintable(id));
        }

        // The window was closed: the click opens a new one, just shown, at the card.
        DashboardView reopened(m_fixture->context());
        reopened.resize(1200, 800);
        reopened.show();
        // Nothing waits for the window to be exposed here, so the request arrives right after
        // show() and must still end with the keyboard in the card.
        reopened.openWaitingChat(waiting.first());
        QTRY_VERIFY(inTheCard(reopened, waiting.first()));
    }

    // The bell's words count the agents that work.
    void bellCountsWorkingAgents_data()
    {
        QTest::addColumn<int>("working");
        QTest::addColumn<QString>("words");
        QTest::newRow("none") << 0 << u"Agent activity"_s;
        QTest::newRow("one") << 1 << u"1 agent working"_s;
        QTest::newRow("three") << 3 << u"3 agents working"_s;
    }
    // bellToolTip() is a static function of the count, so no fixture or window is needed. Zero has
    // words of its own and one takes the singular.
    void bellCountsWorkingAgents()
    {
        QFETCH(int, working);
        QFETCH(QString, words);
        QCOMPARE(SidebarView::bellToolTip(working), words);
    }

    // Runs from the stores to the sidebar and back: the working agents set the bell's words, its
    // badge and the header pill, and the bell's click then writes the page. The search button goes
    // through the store's palette flag instead.
    void sidebarWritesThePage()
    {
        fixture();
        DashboardView view(m_fixture->context());
        m_fixture->store->start();
        QTRY_COMPARE(view.sidebar()->bellButton()->toolTip(), u"3 agents working"_s);
        QVERIFY(view.sidebar()->bellButton()->isBadged());
        // The pill in the header counts the same three agents that the bell's words name.
        QCOMPARE(view.livePill()->count(), 3);
        view.sidebar()->bellButton()->click();
        QCOMPARE(selection(), u"agents"_s);
        QCOMPARE(view.page(), SidebarItem::Agents);
        view.sidebar()->searchButton()->click();
        QVERIFY(m_fixture->store->showCommandPalette());
        QVERIFY(view.palette());
        m_fixture->store->setShowCommandPalette(false);
        QVERIFY(!view.palette());
    }

    // The leaving palette fades over a picture of the window, so its frames do
    // not repaint the live pages; a page switch its command starts beneath
    // must still show through it, not wait for the fade to end.
    void leavingPaletteShowsAPageSwitchBeneath()
    {
        QVERIFY(startMotion());
        // A scope guard runs even when a QVERIFY leaves the function early. It is declared before
        // the view, so motion ends after the window is destroyed.
        const auto restore = qScopeGuard([] { endMotion(); });
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));

        // With the clock held at one point, each transition stands still at a known frame, so two
        // grabs can differ only through what the test does between them.
        QVMotion::stopClockAt(150);
        m_fixture->store->setShowCommandPalette(true);
        // Hiding directly after showing, with no events in between, leaves just the leaving
        // transition for findChild() to find.
        m_fixture->store->setShowCommandPalette(false);
        QPointer<QVRevealTransition> going = view.findChild<QVRevealTransition*>();
        QVERIFY(going);
        QVERIFY(!going->revealing());
        // At the held time the palette is partly faded, less than half still shown, so what lies
        // beneath can be seen through it.
        QVERIFY(going->shown() > 0 && going->shown() < 0.5);
        QVERIFY(going->pictured());
        const QImage before = view.grab().toImage();

        select(u"agents"_s);
        QVERIFY(view.findChild<QVPageTransition*>());
        QVERIFY(going);
        // The transition is still the same one, but the page switch has made it drop its picture
        // of the window and fade over the live page instead.
        QVERIFY(!going->pictured());
        const QImage after = view.grab().toImage();
        // The page area (right of the sidebar, below the header) shows the switch.
        const QWidget* block = view.pageWidget()->parentWidget();
        // The block's corner is mapped into the window's coordinates, because the two grabs are of
        // the whole window.
        const QRect pageArea(block->mapTo(&view, QPoint(0, 0)), block->size());
        int changed = 0;
        // Samples each second pixel both ways, about a quarter of the area, so the limit of 500
        // stands for some 2000 changed pixels. QRect::bottom() and right() name the last row and
        // column inside, hence the "<=".
        for (int y = pageArea.top(); y <= pageArea.bottom(); y += 2) {
            for (int x = pageArea.left(); x <= pageArea.right(); x += 2)
                changed += after.pixel(x, y) != before.pixel(x, y);
        }
        QVERIFY2(changed > 500, qPrintable(QString::number(changed)));
    }

    // Opened again while it is still leaving, the palette comes in over the
    // window as it is, not over a picture holding its own fading frame.
    void reopeningWhileThePaletteLeavesStartsFromTheWindow()
    {
        QVERIFY(startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));

        QVMotion::stopClockAt(150);
        m_fixture->store->setShowCommandPalette(true);
        // The reference frame is the palette coming in over the untouched window at the held time.
        // Opening again must give this very image.
        const QImage fresh = view.grab().toImage();
        m_fixture->store->setShowCommandPalette(false);
        QVERIFY(view.findChild<QVRevealTransition*>());
        m_fixture->store->setShowCommandPalette(true);
        // The leaving transition has to be gone as soon as the new one starts; two at once would
        // draw one over the other.
        QCOMPARE(view.findChildren<QVRevealTransition*>().size(), qsizetype(1));
        QVERIFY(view.findChild<QVRevealTransition*>()->revealing());
        // Compared pixel for pixel: any trace of the frame that was fading, painted into the
        // background of the new reveal, would make the images differ.
        QCOMPARE(view.grab().toImage(), fresh);
    }

    // Typing into the palette while it is still growing into place shows in
    // its picture at once: the transition pictures the live palette afresh
    // after the keys are handled, even with the clock held in the middle.
    void typingDuringTheRevealShowsInItsPicture()
    {
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "0"));
        // Both the held clock and the environment variable are process-wide, so they are put back
        // however the test ends, after the view is destroyed.
        const auto restore = qScopeGuard([] {
            QVMotion::stopClockAt(std::nullopt);
            qputenv("VANTREL_REDUCE_MOTION", "1");
        });
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));

        QVMotion::stopClockAt(150);
        m_fixture->store->setShowCommandPalette(true);
        QPointer<QVRevealTransition> coming = view.findChild<QVRevealTransition*>();
        QVERIFY(coming);
        // The same held time that leaves a leaving palette under half shown has a coming one past
        // half but not finished, so the picture is still in use and can be read.
        QVERIFY(coming->shown() > 0.5 && coming->shown() < 1);
        const QImage before = coming->grab().toImage();
        QCoreApplication::processEvents();
        QCOMPARE(coming->grab().toImage(), before); // nothing changes on its own

        QLineEdit* field = view.palette()->searchField();
        QTest::keyClicks(field, u"zzz"_s);
        // The picture is renewed once the keys have been handled, so the events have to run before
        // the second grab.
        QCoreApplication::processEvents();
        QVERIFY(coming); // still the same frame of the same reveal
        QCOMPARE(field->text(), u"zzz"_s);
        const QImage after = coming->grab().toImage();
        // The typed text shows where the search field is pictured (the list
        // below changes too: nothing matches).
        const QRect fieldArea = QRect(field->mapTo(&view, QPoint(0, 0)), field->size());
        int changed = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                // The grab is in the transition's own coordinates and the field's area in the
                // window's, so each pixel is mapped before the test. Changes in the list below are
                // left out, or they could hide a field that did not change.
                if (after.pixel(x, y) != before.pixel(x, y) && fieldArea.contains(coming->mapTo(&view, QPoint(x, y))))
                    ++changed;
            }
        }
        QVERIFY2(changed > 10, qPrintable(QString::number(changed)));
    }

    // The identity button's highlight follows the Profile page, fading with
    // the state animation; under Reduce Motion it switches at once.
    void identityHighlightFadesWithTheProfilePage_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void identityHighlightFadesWithTheProfilePage()
    {
        QFETCH(bool, reduce);
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        // Motion is switched after the window is up, so the highlight must look at the setting
        // when it changes and not when the button is made.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        SidebarIdentityButton* identity = view.sidebar()->identityButton();
        QCOMPARE(identity->highlightShown(), 0.0);

        select(u"profile"_s);
        QVERIFY(identity->isHighlighted());
        // isHighlighted() switches at once either way, while highlightShown() is the drawn amount.
        // With motion it still reads 0.0 here, as no frame has run, and reaches 1.0 in the wait
        // that follows.
        QCOMPARE(identity->highlightShown(), reduce ? 1.0 : 0.0);
        QTRY_COMPARE(identity->highlightShown(), 1.0);
        select(u"agents"_s);
        QVERIFY(!identity->isHighlighted());
        // The same in reverse: with motion the drawn amount is still 1.0 just after the switch,
        // with reduced motion it is already 0.0.
        QCOMPARE(identity->highlightShown(), reduce ? 0.0 : 1.0);
        QTRY_COMPARE(identity->highlightShown(), 0.0);
    }

    // The Profile page's column stands in the middle of the window's detail area, as much room on its left as on
    // its right, however wide the window; the Agents page keeps to the leading side.
    void profileColumnIsCentred_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("centred");
        QTest::newRow("profile, narrow window") << u"profile"_s << 1000 << true;
        QTest::newRow("profile, wide window") << u"profile"_s << 1300 << true;
        QTest::newRow("profile, very wide window") << u"profile"_s << 1800 << true;
        QTest::newRow("agents, wide window") << u"agents"_s << 1300 << false;
    }
    void profileColumnIsCentred()
    {
        QFETCH(QString, page);
        QFETCH(int, width);
        QFETCH(bool, centred);
        fixture();
        select(page);
        DashboardView view(m_fixture->context());
        view.resize(width, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The page sits in its block and the block in the host, so two steps up lead to the area
        // in which the column is placed.
        QWidget* host = view.pageWidget()->parentWidget()->parentWidget();
        QWidget* column = view.pageWidget();
        // On the Profile page the heatmap is measured as the column; on other pages the page
        // widget itself is.
        if (auto* profile = qobject_cast<ProfileView*>(view.pageWidget()))
            column = profile->heatmap();
        QTRY_VERIFY(column->width() > 0);
        const QRect shown(column->mapTo(host, QPoint(0, 0)), column->size());
        const int left = shown.left();
        // QRect::right() is left plus width minus one, which the extra 1 makes up for. In a host
        // 1000 wide, a column 760 wide at 120 has right() at 879, and 1000 - 879 - 1 gives 120,
        // equal to the left.
        const int right = host->width() - shown.right() - 1;
        // An odd amount of spare room cannot be split evenly, so the sides may differ by one
        // pixel. A page that is not centred must start exactly 32 pixels from the host's left
        // edge.
        QVERIFY2(centred ? std::abs(left - right) <= 1 : left == 32,
            qPrintable(u"%1 px left, %2 px right"_s.arg(left).arg(right)));
    }

    // The Profile page lies on the window's canvas like every other page: beside its column the detail area
    // shows the same ground inside the page's block as outside it.
    void profilePageShowsTheCanvas()
    {
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application, so it must be put back or later tests
        // would draw with it. The guard holds a reference to the saved palette, which therefore
        // has to be declared first.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QVPalette::install();
        fixture();
        select(u"profile"_s);
        DashboardView view(m_fixture->context());
        view.resize(1300, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget* block = view.pageWidget()->parentWidget();
        QWidget* host = block->parentWidget();
        QTRY_VERIFY(block->width() > 0);
        const QImage shot = view.grab().toImage();
        // The grab is measured in device pixels while the widgets count in logical ones, so each
        // sampled point is multiplied by this ratio.
        const qreal ratio = shot.devicePixelRatio();
        // A point at the block's left edge, 20 pixels up from its bottom. The two samples share
        // this height: one lies 4 pixels in from the host's left edge, the other 4 pixels inside
        // the block.
        const QPoint corner = block->mapTo(&view, QPoint(0, block->height() - 20));
        const QColor outside = shot.pixelColor(QPoint(host->mapTo(&view, QPoint(4, 0)).x(), corner.y()) * ratio);
        const QColor inside = shot.pixelColor((corner + QPoint(4, 0)) * ratio);
        // name() gives the colour as "#rrggbb", so the comparison is of the visible colour without
        // its alpha.
        QCOMPARE(inside.name(), outside.name());
    }

    void newChatAndChatRows()
    {
        fixture();
        ChatStore& chat = *m_fixture->chat;
        QCOMPARE(chat.sessions().size(), 14);
        // A conversation is active from the start, so the missing id after the click below really
        // is the button's work.
        QVERIFY(chat.activeSessionID());
        DashboardView view(m_fixture->context());
        SidebarView* sidebar = view.sidebar();
        QVERIFY(!sidebar->newChatButton()->isHighlighted());
        QCOMPARE(sidebar->newChatButton()->objectName(), u"chat.newTask"_s);

        sidebar->newChatButton()->click();
        QCOMPARE(selection(), u"chat"_s);
        // A new chat is the state with no active session: the click opens the chat page without
        // adding a conversation for it, and that state is also what highlights the button.
        QVERIFY(!chat.activeSessionID());
        QVERIFY(sidebar->newChatButton()->isHighlighted());

        // A click on a row opens that conversation on the chat page.
        select(u"overview"_s);
        SidebarChatModel* model = sidebar->chatModel();
        QModelIndex row;
        // Stops at the first row that is a conversation. The list also holds project headers,
        // which have no chat to open.
        for (int r = 0; r < model->rowCount() && !row.isValid(); ++r) {
            if (model->index(r).data(SidebarChatModel::KindRole).toInt() == int(SidebarChatModel::RowKind::Chat))
                row = model->index(r);
        }
        QVERIFY(row.isValid());
        // The id is read before the click, since opening the chat changes the model's data and the
        // stored index may not be relied on afterwards.
        const QString id = row.data(SidebarChatModel::SessionIdRole).toString();
        Q_EMIT sidebar->chatList()->clicked(row);
        QCOMPARE(selection(), u"chat"_s);
        QCOMPARE(chat.activeSessionID(), id);
        // A new index is made from the row number, so the current mark is read from the model as
        // it is after the click.
        QVERIFY(model->index(row.row()).data(SidebarChatModel::CurrentRole).toBool());
        QVERIFY(!sidebar->newChatButton()->isHighlighted());
    }

    // The keyboard reaches the working sessions before the trend below them,
    // as they stand on the page, also after the rows were built anew.
    void overviewKeyboardFollowsThePage()
    {
        fixture();
        select(u"overview"_s);
        m_fixture->store->start();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        auto* page = view.findChild<OverviewPage*>();
        QVERIFY(page);
        QTRY_VERIFY(!page->liveRowIds().isEmpty());
        // Follows the focus chain, which is a ring, from the window until it comes back to it. The
        // limit of 2000 steps keeps a broken chain from hanging the test.
        const auto order = [&view] {
            QList<QWidget*> chain;
            QWidget* widget = &view;
            for (int i = 0; i < 2000; ++i) {
                widget = widget->nextInFocusChain();
                if (widget == &view)
                    break;
                chain << widget;
            }
            return chain;
        };
        const QList<QWidget*> chain = order();
        QWidget* firstRow = nullptr;
        for (QWidget* widget : chain) {
            // Only a row within the Overview page counts, not a button of the same type that might
            // stand elsewhere in the window.
            if (qobject_cast<AgentRowButton*>(widget) && page->isAncestorOf(widget)) {
                firstRow = widget;
                break;
            }
        }
        QVERIFY(firstRow);
        // indexOf() gives -1 when the trend is not in the chain. As the row's own index is at
        // least 0, a trend that the keyboard cannot reach fails here as well.
        QVERIFY2(chain.indexOf(firstRow) < chain.indexOf(page->trendPanel()), "the trend comes first");
    }

    // A press from assistive technology acts at once, as a click does: what
    // the user does right after it (type and send a prompt) finds a new chat,
    // never the conversation that was open before.
    void newChatPressedWithoutAMouseActsAtOnce()
    {
        fixture();
        ChatStore& chat = *m_fixture->chat;
        const std::optional<QString> restored = chat.activeSessionID();
        QVERIFY(restored);
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        DashboardLabelButton* newChat = view.sidebar()->newChatButton();
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(newChat);
        QVERIFY(button && button->actionInterface());
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), u"New chat"_s);

        QSignalSpy clicks(newChat, &QAbstractButton::clicked);
        // The checks that follow run with no event handled in between, so a press that first plays
        // a delayed button animation would still find the old conversation active.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!chat.activeSessionID());
        QCOMPARE(selection(), u"chat"_s);
        QVERIFY(newChat->isHighlighted());
        // Leaves time for a late second click, such as one from a button animation that ends
        // afterwards; the count must stay at one and the button must not remain pressed.
        QTest::qWait(300);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(!newChat->isDown());
    }

    // Without a mouse a conversation opens as a click opens it: Return or
    // Space on the focused row, or the row's accessible Press. A project
    // header is not a control.
    void chatRowsOpenWithoutAMouse_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("opens");
        const int chat = int(SidebarChatModel::RowKind::Chat);
        const int header = int(SidebarChatModel::RowKind::ProjectHeader);
        QTest::newRow("Return") << u"return"_s << chat << true;
        QTest::newRow("Space") << u"space"_s << chat << true;
        QTest::newRow("accessible press") << u"press"_s << chat << true;
        QTest::newRow("header, Return") << u"return"_s << header << false;
        QTest::newRow("header, accessible press") << u"press"_s << header << false;
    }
    void chatRowsOpenWithoutAMouse()
    {
        QFETCH(QString, how);
        QFETCH(int, kind);
        QFETCH(bool, opens);
        fixture();
        ChatStore& chat = *m_fixture->chat;
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        QListView* list = view.sidebar()->chatList();
        SidebarChatModel* model = view.sidebar()->chatModel();
        // The last row of its kind, so that it is not the active conversation.
        QModelIndex row;
        // There is no break, so the last match wins. The check on the ids below confirms that the
        // row chosen is not already open, or opening it would prove nothing.
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r).data(SidebarChatModel::KindRole).toInt() == kind)
                row = model->index(r);
        }
        QVERIFY(row.isValid());
        const QString id = row.data(SidebarChatModel::SessionIdRole).toString();
        const std::optional<QString> before = chat.activeSessionID();
        QVERIFY(before != id);
        select(u"overview"_s);

        // The accessible press is done on the item of the row, not on the list. The item must
        // offer the press action for a conversation and not offer it for a header, so for a header
        // the test ends at that check and performs nothing.
        if (how == u"press") {
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(list)->child(row.row());
            QVERIFY(item);
            QCOMPARE(item->text(QAccessible::Name), row.data().toString());
            const QStringList actions = item->actionInterface()->actionNames();
            QCOMPARE(actions.contains(QAccessibleActionInterface::pressAction()), opens);
            if (opens)
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            list->setFocus();
            // Making a row current does not open it; the key that follows does.
            list->setCurrentIndex(row);
            QTest::keyClick(list, how == u"space"_s ? Qt::Key_Space : Qt::Key_Return);
        }
        // For a header both values must be as they were: still on the Overview, with the same
        // conversation active.
        QCOMPARE(selection(), opens ? u"chat"_s : u"overview"_s);
        QCOMPARE(chat.activeSessionID(), opens ? std::optional<QString>(id) : before);
    }

    // The chat page goes with its workspace's unsaved file edits: selecting
    // another page and closing the window ask first, and Cancel keeps all.
    void leavingTheChatPageWithUnsavedEdits()
    {
        fixture();
        FakeChatDialogs* dialogs = nullptr;
        // Each chat page gets its dialogs from this factory, so it has to be set before the view
        // builds one. The page owns the fake; the raw pointer names the latest one made and
        // changes when a new chat page is built.
        m_fixture->chatDialogs = [&dialogs] {
            auto made = std::make_unique<FakeChatDialogs>();
            dialogs = made.get();
            return made;
        };
        const QString project = m_dir->filePath(u"edited"_s);
        QVERIFY(QDir().mkpath(project));
        QFile file(project + u"/todo.txt"_s);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a") == 1);
        // Closing the file puts its content on disk before the model reads it.
        file.close();
        select(u"chat"_s);
        DashboardView view(m_fixture->context());
        view.show();
        auto* page = qobject_cast<ChatView*>(view.pageWidget());
        QVERIFY(page && dialogs);
        ChatFilesModel& files = page->workspace().files();
        // The order counts: the root gives the model its folder, the selection opens the file, and
        // the new text "b" then differs from the stored "a", which makes the buffer unsaved.
        files.setRoot(QUrl::fromLocalFile(project));
        files.select(QUrl::fromLocalFile(project + u"/todo.txt"_s));
        files.setPreviewText(u"b"_s);
        QVERIFY(files.hasUnsavedBuffers());

        dialogs->confirmAnswer = false;
        // The setting is already written when the view asks. On Cancel the view keeps the very
        // same page and writes "chat" back, so the stored value and the sidebar's highlight agree
        // with what is shown.
        select(u"profile"_s);
        QCOMPARE(dialogs->confirmations.size(), 1);
        QCOMPARE(view.page(), SidebarItem::Chat);
        QCOMPARE(view.pageWidget(), page);
        QCOMPARE(selection(), u"chat"_s);
        QVERIFY(!view.sidebar()->identityButton()->isHighlighted());
        QVERIFY(files.hasUnsavedBuffers());
        // close() returns false when the window refuses the close event, here because the second
        // question was cancelled too.
        QVERIFY(!view.close());
        QVERIFY(view.isVisible());
        QCOMPARE(dialogs->confirmations.size(), 2);

        // From here the answer lets the page go, edits included, so the same kind of switch that
        // was refused above goes through after a third question.
        dialogs->confirmAnswer = true;
        select(u"agents"_s);
        QCOMPARE(dialogs->confirmations.size(), 3);
        QCOMPARE(view.page(), SidebarItem::Agents);
        QCOMPARE(selection(), u"agents"_s);

        // A fresh chat page has nothing unsaved: no question either way.
        select(u"chat"_s);
        // The pointer now names the fake of the new chat page, whose list of questions starts
        // empty; the three from before went to the earlier one.
        QVERIFY(dialogs->confirmations.isEmpty());
        select(u"overview"_s);
        QCOMPARE(view.page(), SidebarItem::Overview);
        select(u"chat"_s);
        QVERIFY(view.close());
        QVERIFY(dialogs->confirmations.isEmpty());
    }

    // Deleting asks first, in the app's own sheet over the window: Cancel is
    // the default and focused answer.
    void deletingAsksFirst()
    {
        fixture();
        ChatStore& chat = *m_fixture->chat;
        DashboardView view(m_fixture->context());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString id = chat.sessions().first().id;
        const qsizetype before = chat.sessions().size();
        // Looks a button up by its visible text and gives null when there is none, so the caller
        // checks Cancel before using it.
        const auto button = [](QDialog* question, const QString& text) -> QPushButton* {
            const QList<QPushButton*> buttons = question->findChildren<QPushButton*>();
            for (QPushButton* candidate : buttons) {
                if (candidate->text() == text)
                    return candidate;
            }
            return nullptr;
        };
        // Cancel goes first, so that the same conversation is still there to be deleted in the
        // second round.
        for (const bool confirm : { false, true }) {
            view.sidebar()->removeConversation(id, false);
            auto* question = view.findChild<QDialog*>(u"deleteChatQuestion"_s);
            QVERIFY(question);
            QVERIFY2(!qobject_cast<QMessageBox*>(question), "a system message box");
            QCOMPARE(question->windowModality(), Qt::WindowModal);
            // Gathers the texts of all labels in the sheet, so an extra line as well as a missing
            // one fails the comparison.
            const QStringList texts = [question] {
                QStringList list;
                for (const QLabel* label : question->findChildren<QLabel*>())
                    list.append(label->text());
                return list;
            }();
            QCOMPARE(texts, (QStringList { u"Delete this chat?"_s, u"Its history will be removed."_s }));
            QPushButton* cancel = button(question, u"Cancel"_s);
            QVERIFY(cancel && cancel->isDefault());
            // The cast is there because QCOMPARE needs both sides to be of the same type. The
            // focus is waited for, as it may settle after the sheet is shown.
            QTRY_COMPARE(question->focusWidget(), static_cast<QWidget*>(cancel));
            // Nothing may be deleted while the question is still open.
            QCOMPARE(chat.sessions().size(), before);
            if (confirm)
                button(question, u"Delete"_s)->click();
            else
                QTest::keyClick(question, Qt::Key_Escape);
            // The sheet has to be gone before the next round, or findChild() could return the old
            // one.
            QTRY_VERIFY(!view.findChild<QDialog*>(u"deleteChatQuestion"_s));
            QCOMPARE(chat.sessions().size(), confirm ? before - 1 : before);
        }
        QVERIFY(!chat.session(id));
        // Imported history goes without a question.
        const QString other = chat.sessions().first().id;
        // The second argument skips the question: the conversation is gone when the call returns,
        // and no sheet is made.
        view.sidebar()->removeConversation(other, true);
        QVERIFY(!chat.session(other));
        QVERIFY(!view.findChild<QDialog*>(u"deleteChatQuestion"_s));
    }

    // A null string stands for no message. A dismissal hides exactly the message it was given for:
    // with "X" dismissed, "Y" still shows, and so does "x", because the comparison keeps to case.
    void bannerVisibility_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("dismissed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no failure") << QString() << QString() << QString();
        QTest::newRow("failure") << u"X"_s << QString() << u"X"_s;
        QTest::newRow("dismissed") << u"X"_s << u"X"_s << QString();
        QTest::newRow("another failure") << u"Y"_s << u"X"_s << u"Y"_s;
        QTest::newRow("differs only in case") << u"x"_s << u"X"_s << u"x"_s;
        QTest::newRow("cleared after dismissing") << QString() << u"X"_s << QString();
    }
    void bannerVisibility()
    {
        QFETCH(QString, active);
        QFETCH(QString, dismissed);
        // Turns a null string into an empty optional, which the data table cannot hold directly;
        // value_or() turns the result back for the comparison.
        const auto value = [](const QString& s) { return s.isNull() ? std::nullopt : std::optional(s); };
        QTEST(DashboardView::visibleBanner(value(active), value(dismissed)).value_or(QString()), "shown");
    }

    void bannerFollowsSyncFailures()
    {
        fixture();
        select(u"agents"_s);
        DashboardView view(m_fixture->context());
        QVERIFY(!view.banner());
        m_fixture->account->markSyncFailure(u"X"_s);
        QVERIFY(view.banner());
        QCOMPARE(view.banner()->message(), u"X"_s);
        view.banner()->actionButton()->click();
        QCOMPARE(selection(), u"sync"_s);
        // Going to the Sync page keeps the message and drops its button. The banner is read from
        // the view each time, since a page switch may have replaced it.
        QVERIFY(view.banner());
        // On the Sync page the button would lead nowhere.
        QVERIFY(!view.banner()->actionButton());
        select(u"agents"_s);
        QVERIFY(view.banner() && view.banner()->actionButton());
        view.banner()->dismissButton()->click();
        QVERIFY(!view.banner());
        m_fixture->account->markSyncFailure(u"Y"_s);
        QCOMPARE(view.banner()->message(), u"Y"_s);
        select(u"chat"_s);
        // The chat page shows no sync banner, yet the failure is kept: it is back as soon as Usage
        // is chosen.
        QVERIFY(!view.banner());
        select(u"usage"_s);
        QVERIFY(view.banner());
        // A success clears the failure itself but not the memory of what was dismissed, which is
        // why "X" stays hidden when it fails again below.
        m_fixture->account->markSyncSuccess();
        QVERIFY(!view.banner());
        m_fixture->account->markSyncFailure(u"X"_s);
        QVERIFY(!view.banner()); // X was dismissed while this view lives
    }

    // A chat that could not be read is named on the Overview as on the chat
    // page; dismissing it there dismisses it for both.
    void overviewNamesUnreadableChats()
    {
        DashboardFixture::Options options;
        options.unreadableChat = true;
        options.conversations = 3;
        fixture(options);
        select(u"overview"_s);
        DashboardView view(m_fixture->context());
        // One of the three conversations cannot be read, so the store offers two and names the
        // third in its history problem.
        QCOMPARE(m_fixture->chat->sessions().size(), 2);
        ErrorBanner* banner = view.chatHistoryBanner();
        QVERIFY(banner);
        QVERIFY2(banner->message().contains(u"\u201cAdd pagination to the orders endpoint\u201d"_s),
            qPrintable(banner->message()));
        QCOMPARE(banner->accessibleName(), u"Chat history problem"_s);
        select(u"agents"_s);
        QVERIFY(!view.chatHistoryBanner());
        select(u"overview"_s);
        QVERIFY(view.chatHistoryBanner());
        view.chatHistoryBanner()->dismissButton()->click();
        QVERIFY(!view.chatHistoryBanner());
        // Dismissing clears the problem in the store and not just the banner, so the chat page
        // finds nothing left to show.
        QVERIFY(!m_fixture->chat->historyProblem());
    }

    void onboardingClosingStoresOnboarded()
    {
        fixture();
        // Without the stored mark the welcome is due. The inner scope then destroys the first
        // window, so the second one learns of the closing from the settings alone.
        settings().remove(u"onboarded"_s);
        {
            DashboardView view(m_fixture->context());
            view.show();
            QTRY_VERIFY(view.onboarding());
            QVERIFY(view.onboarding()->isVisible());
            QCOMPARE(view.onboarding()->windowModality(), Qt::WindowModal);
            view.onboarding()->close();
            QTRY_VERIFY(settings().boolValue(u"onboarded"_s, false));
        }
        DashboardView again(m_fixture->context());
        again.show();
        // The welcome comes up some time after show(), so its absence means something only after a
        // short wait.
        QTest::qWait(50);
        QVERIFY(!again.onboarding());
    }

    // Assistive technology names the window, and the Tab key meets only
    // controls: no page's scrolling area is a stop of its own.
    void everyTabStopIsAControl_data()
    {
        QTest::addColumn<QString>("page");
        for (const char* page : { "overview", "agents", "ports", "usage", "models", "sync", "chat", "profile" })
            QTest::newRow(page) << QString::fromLatin1(page);
        QTest::newRow("chat, a new task") << u"new task"_s;
    }
    void everyTabStopIsAControl()
    {
        QFETCH(QString, page);
        fixture();
        // "new task" is not a page id: it means the chat page with no conversation open, which the
        // button below brings about.
        select(page == u"new task" ? u"chat"_s : page);
        DashboardView view(m_fixture->context());
        view.resize(1200, 800);
        view.show();
        if (page == u"new task") {
            view.sidebar()->newChatButton()->click();
            QVERIFY(!m_fixture->chat->activeSessionID());
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Name), u"Vantrel"_s);
        for (QAbstractScrollArea* area : view.findChildren<QAbstractScrollArea*>()) {
            // A scroll area may take Tab if it has an accessible name, as a list of items does. It
            // fails when it is visible, takes Tab and has no name for a screen reader to say.
            if (area->isVisible() && (area->focusPolicy() & Qt::TabFocus) && area->accessibleName().isEmpty())
                QFAIL(qPrintable(u"an unnamed "_s + QString::fromLatin1(area->metaObject()->className()) + u" ("_s
                    + area->objectName() + u") is a Tab stop"_s));
        }
    }

    // The welcome is over when the user ends it (either button, or closing
    // the sheet itself); the app going away under it, by Quit or a signal,
    // leaves it to show again at the next start.
    void onboardingEndsOnlyByTheUser_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("onboarded");
        QTest::newRow("Get started") << u"get started"_s << true;
        QTest::newRow("Skip for now") << u"skip"_s << true;
        QTest::newRow("Escape") << u"escape"_s << true;
        QTest::newRow("the window closes (Quit)") << u"window closes"_s << false;
        // What QCoreApplication::quit() sends, on Quit or a termination signal.
        QTest::newRow("the app quits") << u"app quits"_s << false;
        QTest::newRow("the window goes away") << u"window deleted"_s << false;
    }
    void onboardingEndsOnlyByTheUser()
    {
        QFETCH(QString, how);
        QFETCH(bool, onboarded);
        fixture();
        settings().remove(u"onboarded"_s);
        // Held by pointer because one row ends the welcome by deleting the window under it.
        auto view = std::make_unique<DashboardView>(m_fixture->context());
        view->show();
        QTRY_VERIFY(view->onboarding());
        auto* welcome = qobject_cast<OnboardingDialog*>(view->onboarding());
        QVERIFY(welcome);
        if (how == u"get started")
            welcome->getStartedButton()->click();
        else if (how == u"skip")
            welcome->skipButton()->click();
        else if (how == u"escape")
            QTest::keyClick(welcome, Qt::Key_Escape);
        else if (how == u"window closes")
            QVERIFY(view->close());
        else if (how == u"app quits") {
            QEvent quit(QEvent::Quit);
            // Sent and not posted, so the application has handled it by the time the next line
            // runs.
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        } else
            view.reset();
        // Objects given to deleteLater() are destroyed here, so that anything their end might
        // store is stored before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(settings().boolValue(u"onboarded"_s, false), onboarded);
        view.reset();
        // Checked again once the window is destroyed: tearing it down must not store the mark when
        // the user has not ended the welcome. In the row that already deleted the window, the
        // reset does nothing.
        QCOMPARE(settings().boolValue(u"onboarded"_s, false), onboarded);
    }

    // The highlighted command is the list's selection from the first frame
    // on, and stays so when the commands are rebuilt: it is what a screen
    // reader announces.
    void paletteExposesItsHighlightedCommand()
    {
        fixture();
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        m_fixture->store->setShowCommandPalette(true);
        CommandPaletteView* palette = view.palette();
        QVERIFY(palette);
        // Reads the list's own selection, which is what accessibility sees, so that it can be
        // compared with the row the model regards as selected.
        const auto selectedRows = [palette] {
            QList<int> rows;
            for (const QModelIndex& index : palette->list()->selectionModel()->selectedIndexes())
                rows << index.row();
            return rows;
        };
        QCOMPARE(palette->model()->selectedRow(), 0);
        QCOMPARE(selectedRows(), QList<int> { 0 });
        QCOMPARE(palette->list()->currentIndex().row(), 0);
        // The stores change while it is open: the commands are built anew.
        m_fixture->store->start();
        QTRY_VERIFY(!m_fixture->store->localPorts().isEmpty());
        // Compared with the model's row instead of a fixed 0: what counts is that the view and the
        // model still agree after the rebuild.
        QCOMPARE(selectedRows(), QList<int> { palette->model()->selectedRow() });
        QTest::keyClicks(palette->searchField(), u"zzzz"_s);
        QVERIFY(palette->showsEmptyState());
        QCOMPARE(selectedRows(), QList<int> {});
        // Four Backspaces take back the four letters, and with the search empty the selection
        // returns to the first row.
        QTest::keyClick(palette->searchField(), Qt::Key_Backspace);
        QTest::keyClick(palette->searchField(), Qt::Key_Backspace);
        QTest::keyClick(palette->searchField(), Qt::Key_Backspace);
        QTest::keyClick(palette->searchField(), Qt::Key_Backspace);
        QCOMPARE(selectedRows(), QList<int> { 0 });
    }

    void paletteRunsOneCommandPerReturn()
    {
        fixture();
        m_fixture->store->start();
        // The ports are in before the palette opens, so their arrival does not rebuild the
        // commands in the middle of the test.
        QTRY_VERIFY(!m_fixture->store->localPorts().isEmpty());
        DashboardView view(m_fixture->context());
        QVERIFY(showWindow(view));
        m_fixture->store->setShowCommandPalette(true);
        CommandPaletteView* palette = view.palette();
        QVERIFY(palette);
        // Watches the model's signals and indexes through the searches that follow and reports a
        // broken promise as a test failure.
        QAbstractItemModelTester tester(palette->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(palette->model()->selectedId(), u"nav-overview"_s);

        QTest::keyClicks(palette->searchField(), u"copy"_s);
        QCOMPARE(palette->model()->selectedId(), u"copy-next-port"_s);
        // A known text goes in first, so that the later check cannot pass on something left in the
        // clipboard.
        QGuiApplication::clipboard()->setText(u"before"_s);
        QSignalSpy chosen(palette, &CommandPaletteView::commandChosen);
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        // The second Return comes before any event has run, with the palette already on its way
        // out, and must not choose again.
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        QCOMPARE(chosen.size(), 1);
        QVERIFY(!m_fixture->store->showCommandPalette());
        QTRY_VERIFY(!view.palette());
        // The command runs after the palette has closed, so its result is waited for.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"PORT=3000"_s);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->formats(), QStringList { u"text/plain"_s });

        // Navigation through the keyboard: down twice from the first row, then Return.
        m_fixture->store->setShowCommandPalette(true);
        // Each opening makes a new palette, so the pointer has to be fetched again; the old one is
        // gone. The new one starts with an empty search.
        palette = view.palette();
        QVERIFY(palette);
        QCOMPARE(palette->searchField()->text(), QString());
        // From row 0, Down and Down reach row 2 and Up goes back to row 1, which is the Agents
        // page.
        QTest::keyClick(palette->searchField(), Qt::Key_Down);
        QTest::keyClick(palette->searchField(), Qt::Key_Down);
        QTest::keyClick(palette->searchField(), Qt::Key_Up);
        QCOMPARE(palette->model()->selectedId(), u"nav-agents"_s);
        // A screen reader finds the highlighted command as the list's selected item.
        {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(palette->list());
            QVERIFY(list && list->tableInterface());
            const QList<QAccessibleInterface*> selected = list->tableInterface()->selectedCells();
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.constFirst()->text(QAccessible::Name),
                palette->model()->index(palette->model()->selectedRow()).data(Qt::DisplayRole).toString());
            QVERIFY(selected.constFirst()->state().selected);
        }
        // Counts writes to the settings, because choosing the same page twice would leave the same
        // value and could not be seen in the selection.
        QSignalSpy written(&settings(), &Settings::valueChanged);
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        QTest::keyClick(palette->searchField(), Qt::Key_Enter);
        QTRY_COMPARE(selection(), u"agents"_s);
        // Leaves time for a second command to run late; the count of writes to "sidebarSelection"
        // must still be one.
        QTest::qWait(120);
        QCOMPARE(written.count(QVariantList { u"sidebarSelection"_s }), 1);

        // No match: the empty state, and Return keeps the palette open.
        m_fixture->store->setShowCommandPalette(true);
        palette = view.palette();
        QTest::keyClicks(palette->searchField(), u"zzz"_s);
        QVERIFY(palette->showsEmptyState());
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        QVERIFY(m_fixture->store->showCommandPalette());
        QTest::keyClick(palette->searchField(), Qt::Key_Escape);
        QVERIFY(!m_fixture->store->showCommandPalette());
    }

    // Keys typed into the open palette never reach the dashboard behind it;
    // Escape closes it from wherever the keyboard is, and the keyboard goes
    // back where it was.
    void paletteHoldsTheKeyboard_data()
    {
        // Each key is an int that holds the key and its modifiers together. Ctrl+3 is 0x04000000
        // with 0x33, and the test splits the two again with the modifier mask.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("Tab") << QString() << QList<int> { Qt::Key_Tab };
        QTest::newRow("Shift+Tab") << QString() << QList<int> { Qt::Key_Backtab };
        QTest::newRow("Tab through the clear button")
            << u"a"_s << QList<int> { Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab };
        QTest::newRow("page shortcut") << QString() << QList<int> { (Qt::ControlModifier | Qt::Key_3).toCombined() };
    }
    void paletteHoldsTheKeyboard()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        fixture();
        select(u"agents"_s);
        DashboardView view(m_fixture->context());
        QAction pageShortcut(&view);
        pageShortcut.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_3));
        // If the shortcut got past the palette it would change the page to Ports, so the later
        // check for "agents" would show it.
        connect(&pageShortcut, &QAction::triggered, this, [this] { select(u"ports"_s); });
        view.addAction(&pageShortcut);
        view.resize(1200, 800);
        view.show();
        view.activateWindow();
        // Keyboard focus needs an active window, not just an exposed one, since
        // QApplication::focusWidget() is read throughout.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVSymbolButton* refresh = view.refreshButton();
        QVERIFY(refresh);
        // The place the keyboard must come back to when the palette closes.
        refresh->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), refresh);

        m_fixture->store->setShowCommandPalette(true);
        QPointer<CommandPaletteView> palette = view.palette();
        QVERIFY(palette);
        QTRY_COMPARE(QApplication::focusWidget(), palette->searchField());
        QTest::keyClicks(palette->searchField(), typed);
        for (const int key : keys) {
            // Each key goes to whatever has the focus at that moment, as Tab may have moved it
            // from the search field to another control of the palette. After each one the focus
            // must still be inside the palette.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key & ~Qt::KeyboardModifierMask),
                Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
            QVERIFY2(palette->isAncestorOf(QApplication::focusWidget()),
                qPrintable(QApplication::focusWidget()->accessibleName()));
        }
        // Space on whatever holds the keyboard now changes nothing behind.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(selection(), u"agents"_s);
        QVERIFY(m_fixture->store->showCommandPalette());

        // Escape is sent to the current focus widget, which need not be the search field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!m_fixture->store->showCommandPalette());
        QTRY_VERIFY(!palette);
        QCOMPARE(QApplication::focusWidget(), refresh);
        QCOMPARE(selection(), u"agents"_s);
    }

    // "Sync now" is asked for by hand: it uploads as the Cloud Sync page's
    // button does, with background sync on or off.
    void paletteSyncUploads_data()
    {
        QTest::addColumn<bool>("syncEnabled");
        QTest::newRow("sync usage on") << true;
        QTest::newRow("sync usage off") << false;
    }
    void paletteSyncUploads()
    {
        QFETCH(bool, syncEnabled);
        fixture();
        // Set before signing in. The setting governs syncing in the background, and the upload
        // asked for below must come in both rows.
        m_fixture->account->setSyncEnabled(syncEnabled);
        m_fixture->account->setAccessToken(u"token"_s);
        // Signing in with a token takes its time, and the command is chosen only after it is done.
        QTRY_VERIFY(m_fixture->account->isSignedIn());
        DashboardView view(m_fixture->context());
        view.show();
        m_fixture->store->setShowCommandPalette(true);
        CommandPaletteView* palette = view.palette();
        QVERIFY(palette);
        QTest::keyClicks(palette->searchField(), u"sync now"_s);
        QCOMPARE(palette->model()->selectedId(), u"sync"_s);
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        QTRY_COMPARE(m_fixture->uploads, 1);
        // The upload is still under way here, which is what the second half of the test needs.
        QVERIFY(m_fixture->account->isSyncing());

        // Asked again while it runs: no second upload, and the Cloud Sync
        // page, which shows the running one with its Cancel, comes up.
        QVERIFY(view.page() != SidebarItem::Sync);
        m_fixture->store->setShowCommandPalette(true);
        QTRY_VERIFY(view.palette());
        QTest::keyClicks(view.palette()->searchField(), u"sync now"_s);
        QTest::keyClick(view.palette()->searchField(), Qt::Key_Return);
        QTRY_COMPARE(view.page(), SidebarItem::Sync);
        // The count is still one: the second request showed the page instead of starting another
        // upload.
        QCOMPARE(m_fixture->uploads, 1);
    }

    void closingAnnouncesIt()
    {
        fixture();
        DashboardView view(m_fixture->context());
        view.show();
        // The spy is connected before close(), which announces itself within the call, so no
        // waiting is needed.
        QSignalSpy closed(&view, &DashboardView::closed);
        view.close();
        QCOMPARE(closed.size(), 1);
    }
};

// Makes the application object and runs the private slots as tests. The class with Q_OBJECT lives
// in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestDashboardView)
#include "tst_dashboardview.moc"
