/*
 * Checks how ChatWorkspaceView ties its tabs, badges and panes to a ChatWorkspaceController.
 * Session data goes in through setSession() with a snapshot made by the controller, and the tests
 * read the result from the view's badges and current pane. Other tests select a pane or open an
 * event, then look at the controller's terminal, browser, run and files models for the effect. The
 * controller is declared before the view in each test, so it outlives it. The Run tests start fake
 * command line tools through environment variables, which must be set before the project is
 * discovered.
 */
#include "chat/chatworkspaceevent.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/run/chatrunmodel.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatterminalmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "ui/chat/chatworkspacewidth.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/chat/workspace/chatactivityworkspaceview.h"
#include "ui/chat/workspace/chatterminalview.h"
#include "ui/chat/workspace/chatworkspaceview.h"
#include "ui/chat/workspace/workspacepanekinds.h"
#include "ui/theme/qvfont.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

// Lets an event be stored in a test data column and fetched from it again.
Q_DECLARE_METATYPE(ChatWorkspaceEvent)

namespace {

// Id, role and time are fixed, so the blocks are the only thing that differs between sessions
// built with it.
ChatMessage message(QList<ChatBlock> blocks)
{
    return { u"m"_s, ChatRole::Assistant, std::move(blocks), QDateTime(QDate(2026, 3, 1), QTime(9, 0)),
        AgentPlatform::Claude };
}

// The id comes from the name alone, so two "Bash" calls share the id "tBash". Without a kind, the
// choice of pane is left to the code under test.
ToolCall call(const QString& name, const QString& summary, std::optional<ChatToolKind> kind = std::nullopt)
{
    return { u"t"_s + name, name, summary, ToolCallStatus::Completed, std::nullopt, kind };
}

using Badges = QList<int>; // count per kind in tab order, -1 for an orange dot

// Follows the order of allCases, which the expected lists in the data rows must match. Attention
// hides the count: a badge with both reads as -1.
Badges badgesOf(const ChatWorkspaceView& view)
{
    Badges badges;
    for (ChatToolKind kind : ChatToolKinds::allCases) {
        const auto badge = view.badge(kind);
        badges.append(badge.attention ? -1 : static_cast<int>(badge.count));
    }
    return badges;
}

// The kind is passed in and not worked out from the payload, so a row can pair any payload with
// any pane.
ChatWorkspaceEvent workspaceEvent(ChatWorkspaceEvent::Payload payload, ChatToolKind kind)
{
    return { u"e"_s, QDateTime(), std::move(payload), kind };
}

// A project with one Xcode project, run with the fake tools.
struct RunFixture {
    // The member dir already exists when this body runs, so the folders can be made in it. Shop
    // and Other give a test two projects to switch between.
    RunFixture(const QByteArray& scenario = {})
    {
        QDir().mkpath(dir.path() + u"/Shop/Demo.xcodeproj"_s);
        QDir().mkpath(dir.path() + u"/Other/Demo.xcodeproj"_s);
        const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);
        qputenv("VANTREL_TOOL_XCODEBUILD", (fakes + u"/xcodebuild"_s).toUtf8());
        qputenv("VANTREL_TOOL_XCRUN", (fakes + u"/xcrun"_s).toUtf8());
        qputenv("FAKE_XCODE_SCENARIO", scenario);
    }
    // Keeps one test's scenario from reaching tools started by a later test in the same process.
    ~RunFixture() { qunsetenv("FAKE_XCODE_SCENARIO"); }
    QUrl project(const QString& name) const { return QUrl::fromLocalFile(dir.path() + u'/' + name); }
    QTemporaryDir dir;
};

// Finds boxes only among the descendants of the window, and skips those that are closed but not
// yet deleted.
QList<QMessageBox*> visibleBoxes(QWidget& window)
{
    QList<QMessageBox*> boxes;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible())
            boxes.append(box);
    return boxes;
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills a table for the slot it is
// named after, which then runs once per row.
class TestChatWorkspaceView final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badgesFollowTheSnapshot_data()
    {
        QTest::addColumn<QList<ChatBlock>>("blocks");
        QTest::addColumn<Badges>("badges"); // activity git terminal run files browser computer

        QTest::newRow("no events") << QList<ChatBlock>() << Badges { 0, 0, 0, 0, 0, 0, 0 };
        // Each change is an event of its own, so Activity shows 3, while Files counts a.cpp once
        // and b.cpp once and shows 2.
        QTest::newRow("file changes and urls alone")
            << QList<ChatBlock> { ChatBlock::makeFileChange({ u"a.cpp"_s, u"modified"_s, std::nullopt }),
                   ChatBlock::makeFileChange({ u"a.cpp"_s, u"modified"_s, std::nullopt }),
                   ChatBlock::makeFileChange({ u"b.cpp"_s, u"created"_s, std::nullopt }) }
            << Badges { 3, 0, 0, 0, 2, 0, 0 };
        // The kind decides the tab and not the tool name: both calls are named Bash, yet one
        // counts for Terminal and the other for Browser. Activity counts all four.
        QTest::newRow("kinds") << QList<ChatBlock> {
            ChatBlock::makeToolCall(call(u"Bash"_s, u"npm run dev"_s, ChatToolKind::Terminal)),
            ChatBlock::makeToolCall(call(u"Bash"_s, u"open http://localhost:5173/"_s, ChatToolKind::Browser)),
            ChatBlock::makeToolCall(call(u"Shot"_s, u"capture"_s, ChatToolKind::Computer)),
            ChatBlock::makeToolCall(call(u"Build"_s, u"xcodebuild"_s, ChatToolKind::Run)),
        } << Badges { 4, 0, 1, 1, 0, 1, 1 };
        // Only Activity turns orange. The request for Bash also counts for Terminal, as an
        // ordinary 1.
        QTest::newRow("waiting approval is orange")
            << QList<ChatBlock> { ChatBlock::makePermissionRequest({ u"p"_s, u"Bash"_s, u"rm x"_s, std::nullopt }) }
            << Badges { -1, 0, 1, 0, 0, 0, 0 };
        // Any answer ends the wait, a denial included, so Activity goes back to a plain count of
        // 1.
        QTest::newRow("answered approval") << QList<ChatBlock> {
            ChatBlock::makePermissionRequest({ u"p"_s, u"Bash"_s, u"rm x"_s, ApprovalResponse::Denied })
        } << Badges { 1, 0, 1, 0, 0, 0, 0 };
    }

    void badgesFollowTheSnapshot()
    {
        QFETCH(QList<ChatBlock>, blocks);
        QFETCH(Badges, badges);
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        ChatSession session;
        session.id = u"s"_s;
        session.messages = { message(blocks) };
        view.setSession(session, controller.snapshot(session));
        QCOMPARE(badgesOf(view), badges);
    }

    // The agent mentions new addresses while the Browser pane shows a page
    // and a site's permission prompt is open: the quick links change, the web
    // view (its page, history and typed text) stays, the prompt stays
    // answerable, and switching panes keeps the same view too.
    void browserKeepsItsPageWhenAddressesArrive()
    {
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        view.resize(700, 600);
        view.show();
        ChatSession session;
        session.id = u"s"_s;
        ChatWorkspaceSnapshot snapshot = controller.snapshot(session);
        view.setSession(session, snapshot);
        view.setSelection(ChatToolKind::Browser);
        // A QPointer turns null when its object is deleted, so the later checks on it notice a web
        // view that was thrown away and built anew.
        QPointer<QWebEngineView> web = view.currentPane()->findChild<QWebEngineView*>();
        QVERIFY(web);

        // Looks the strip up again at each call and gives an empty list while it is absent or
        // hidden. The tool tips hold the full addresses.
        const auto links = [&view] {
            QStringList addresses;
            if (const auto* strip = view.currentPane()->findChild<QScrollArea*>(u"quickLinks"_s);
                strip && !strip->isHidden())
                for (const QToolButton* button : strip->widget()->findChildren<QToolButton*>())
                    addresses.append(button->toolTip());
            return addresses;
        };
        // The site's question, in the pane's bar.
        const auto question = [&view]() -> QWidget* {
            QWidget* bar = view.currentPane()->findChild<QWidget*>(u"permission"_s);
            return bar && bar->isVisible() ? bar : nullptr;
        };
        // Both updates are queued before the signal below is emitted and run once events are
        // processed, so they arrive while the prompt is open. A handler that ran its own event
        // loop would get them inside the emit.
        QTimer::singleShot(0, &view, [&] {
            snapshot.detectedURLs = { QUrl(u"http://localhost:5173/"_s) };
            view.setSession(session, snapshot);
        });
        // Appends to the same snapshot, so the second update carries both addresses, in order of
        // arrival.
        QTimer::singleShot(50, &view, [&] {
            snapshot.detectedURLs.append(QUrl(u"https://docs.example/api"_s));
            view.setSession(session, snapshot);
        });
        // Signals are public, so the test can raise the site's question itself without loading a
        // page that asks for the location.
        Q_EMIT web->page()->featurePermissionRequested(QUrl(u"http://localhost:5173"_s), QWebEnginePage::Geolocation);
        QTRY_COMPARE(links(), (QStringList { u"http://localhost:5173/"_s, u"https://docs.example/api"_s }));
        QVERIFY(web);
        // The pane must hold this very view; one that merely shows the same page would have lost
        // its history and typed text.
        QCOMPARE(view.currentPane()->findChild<QWebEngineView*>(), web.data());
        QVERIFY(question());
        QAbstractButton* deny = nullptr;
        for (QAbstractButton* button : question()->findChildren<QAbstractButton*>())
            if (button->text() == u"Deny"_s)
                deny = button;
        QVERIFY(deny);
        // Answered only after both updates, which shows that the button still works once the links
        // have changed.
        deny->click();
        QTRY_VERIFY(!question());

        view.setSelection(ChatToolKind::Terminal);
        view.setSelection(ChatToolKind::Browser);
        // Gives a view marked for later deletion the time to be deleted, so that the check on the
        // pointer means something.
        QTest::qWait(50);
        QVERIFY(web);
        QCOMPARE(view.currentPane()->findChild<QWebEngineView*>(), web.data());
    }

    // The draft is what the terminal field holds before the event is opened; the last three
    // columns are what the terminal and browser models must hold after it.
    void opensEventsInTheirPane_data()
    {
        QTest::addColumn<ChatWorkspaceEvent>("event");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<ChatToolKind>("selected");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QUrl>("navigated");

        const QUrl none;
        QTest::newRow("terminal call fills the field")
            << workspaceEvent(call(u"Bash"_s, u"npm test"_s), ChatToolKind::Terminal) << QString()
            << ChatToolKind::Terminal << u"npm test"_s << QString() << none;
        // A command never overwrites what the user typed: "ls" stays and "npm test" becomes the
        // proposal.
        QTest::newRow("terminal call over a draft is proposed")
            << workspaceEvent(call(u"Bash"_s, u"npm test"_s), ChatToolKind::Terminal) << u"ls"_s
            << ChatToolKind::Terminal << u"ls"_s << u"npm test"_s << none;
        // An approval request is treated like a call: its detail, "make", fills the empty field.
        QTest::newRow("terminal approval")
            << workspaceEvent(PermissionRequest { u"p"_s, u"Bash"_s, u"make"_s, std::nullopt }, ChatToolKind::Terminal)
            << QString() << ChatToolKind::Terminal << u"make"_s << QString() << none;
        // "the docs" holds no address, so the pane is selected and nothing is opened.
        QTest::newRow("browser approval without address")
            << workspaceEvent(
                   PermissionRequest { u"p"_s, u"Fetch"_s, u"the docs"_s, std::nullopt }, ChatToolKind::Browser)
            << QString() << ChatToolKind::Browser << QString() << QString() << none;
        QTest::newRow("browser call opens the first address")
            << workspaceEvent(
                   call(u"Fetch"_s, u"see https://a.example/x, then http://b.example"_s), ChatToolKind::Browser)
            << QString() << ChatToolKind::Browser << QString() << QString() << QUrl(u"https://a.example/x"_s);
        QTest::newRow("file change") << workspaceEvent(
            FileChange { u"/elsewhere/a.txt"_s, u"modified"_s, std::nullopt }, ChatToolKind::Files)
                                     << QString() << ChatToolKind::Files << QString() << QString() << none;
        // The command of a call filed under Git stays out of the terminal field.
        QTest::newRow("git call only selects") << workspaceEvent(call(u"Bash"_s, u"git status"_s), ChatToolKind::Git)
                                               << QString() << ChatToolKind::Git << QString() << QString() << none;
        // Although it is filed under Terminal, a group is not a single command, so its text must
        // not land in the field.
        QTest::newRow("activity group only selects")
            << workspaceEvent(ChatActivity { u"a"_s, { u"Ran npm test"_s }, std::nullopt }, ChatToolKind::Terminal)
            << QString() << ChatToolKind::Terminal << QString() << QString() << none;
        QTest::newRow("error only selects")
            << workspaceEvent(ChatWorkspaceEvent::Error { u"x"_s }, ChatToolKind::Activity) << QString()
            << ChatToolKind::Activity << QString() << QString() << none;
    }

    void opensEventsInTheirPane()
    {
        QFETCH(ChatWorkspaceEvent, event);
        QFETCH(QString, draft);
        QFETCH(ChatToolKind, selected);
        QFETCH(QString, command);
        QFETCH(QString, proposed);
        QFETCH(QUrl, navigated);
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        // No row leads to Run, so opening the event has to change the selection in every row and
        // the count of exactly one signal holds for all of them.
        view.setSelection(ChatToolKind::Run);
        controller.terminal().setCommand(draft);
        // Created after the selection above, so it records only what open() does.
        QSignalSpy selections(&view, &ChatWorkspaceView::selectionChanged);
        view.open(event);
        QCOMPARE(view.selection(), selected);
        QCOMPARE(selections.size(), 1);
        QCOMPARE(controller.terminal().command(), command);
        // A missing proposal and an empty one compare as the same here.
        QCOMPARE(controller.terminal().proposedCommand().value_or(QString()), proposed);
        // Opening an event may prepare a command but must not run it or even start a shell.
        QVERIFY(!controller.terminal().isRunning());
        QVERIFY(!controller.terminal().hasShell());
        // With no page on screen the navigation waits in the address field.
        QCOMPARE(QUrl(controller.browser().address()), navigated);
    }

    void tabsSelectAndCloseRequests()
    {
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        view.resize(560, 700);
        QSignalSpy selections(&view, &ChatWorkspaceView::selectionChanged);
        QSignalSpy closes(&view, &ChatWorkspaceView::closeRequested);
        QVERIFY(qobject_cast<ChatActivityWorkspaceView*>(view.currentPane()));

        QAbstractButton* activityTab = nullptr;
        QAbstractButton* closeButton = nullptr;
        for (auto* button : view.findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == u"Activity")
                activityTab = button;
            if (button->accessibleName() == u"Close workspace")
                closeButton = button;
        }
        QVERIFY(activityTab && closeButton);
        // Activity is selected from the start. A click on it must leave it checked, although a
        // plain checkable button would switch off, and must announce no change.
        activityTab->click();
        QCOMPARE(view.selection(), ChatToolKind::Activity);
        QVERIFY(activityTab->isChecked());
        QCOMPARE(selections.size(), 0);
        QCOMPARE(closes.size(), 0);

        view.setSelection(ChatToolKind::Terminal);
        QVERIFY(qobject_cast<ChatTerminalView*>(view.currentPane()));
        QVERIFY(!activityTab->isChecked());
        closeButton->click();
        QCOMPARE(closes.size(), 1);
        // The one signal comes from setSelection() above; closing adds none. The view only asks to
        // be closed and leaves the closing to its owner.
        QCOMPARE(selections.size(), 1);
    }

    // At the workspace's default width every tab shows its whole title, in
    // the selected tab's heavier weight too.
    void everyTabTitleFitsAtTheDefaultWidth()
    {
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        view.resize(int(ChatWorkspaceWidth::defaultWidth), 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Measured in the heavier weight for all tabs, as any of them can be the selected one.
        const QFontMetricsF metrics(QVFont::system(9.5, QFont::DemiBold));
        int tabs = 0;
        for (ChatToolKind kind : ChatToolKinds::allCases) {
            const QString title = WorkspacePaneKinds::title(kind);
            for (auto* button : view.findChildren<QAbstractButton*>()) {
                if (button->accessibleName() != title)
                    continue;
                ++tabs;
                // Button widths are whole pixels, so the text width is rounded up: a title of 41.2
                // needs a button of at least 42.
                QVERIFY2(button->width() >= std::ceil(metrics.horizontalAdvance(title)),
                    qPrintable(
                        u"%1: %2 of %3"_s.arg(title).arg(button->width()).arg(metrics.horizontalAdvance(title))));
            }
        }
        // Without the count, a title that matched no button would be skipped and the test would
        // still pass.
        QCOMPARE(tabs, 7);
    }

    // A tab chosen through its accessible action switches the pane as a
    // click does, with one tab checked.
    void accessibleToggleSwitchesPanes()
    {
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        QHash<QString, QAbstractButton*> tabs;
        // The checkable buttons are taken to be the tabs. The map is keyed by name, so a size of 7
        // also proves that no two share one.
        for (auto* button : view.findChildren<QAbstractButton*>())
            if (button->isCheckable())
                tabs.insert(button->accessibleName(), button);
        QCOMPARE(tabs.size(), 7);
        QAccessibleInterface* terminal = QAccessible::queryAccessibleInterface(tabs.value(u"Terminal"_s));
        QVERIFY(terminal && terminal->actionInterface());
        // The name is read from the interface, as a checkable button may offer a toggle where
        // others offer a press.
        const QString action = terminal->actionInterface()->actionNames().value(0);
        QVERIFY(!action.isEmpty());
        terminal->actionInterface()->doAction(action);
        QTRY_COMPARE(view.selection(), ChatToolKind::Terminal);
        QVERIFY(qobject_cast<ChatTerminalView*>(view.currentPane()));
        // The map has no fixed order, which does no harm while the expected list has a single
        // entry.
        QStringList checked;
        for (auto it = tabs.cbegin(); it != tabs.cend(); ++it)
            if (it.value()->isChecked())
                checked.append(it.key());
        QCOMPARE(checked, QStringList { u"Terminal"_s });
        // Acting on the selected tab again keeps it.
        terminal->actionInterface()->doAction(action);
        QCOMPARE(view.selection(), ChatToolKind::Terminal);
        QVERIFY(tabs.value(u"Terminal"_s)->isChecked());
    }

    // Once the Run pane is left, its model stops the live preview and waits
    // for the pane before it discovers a new project.
    void aLeftRunPaneStopsItsWork()
    {
        RunFixture fixture;
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        view.resize(560, 700);
        view.show();
        ChatSession session;
        session.id = u"s"_s;
        session.projectURL = fixture.project(u"Shop"_s);
        view.setSession(session, controller.snapshot(session));
        // The run model is given the project directly; the test does not rely on setSession() to
        // pass it on.
        controller.run().setProjectURL(session.projectURL);
        view.setSelection(ChatToolKind::Run);
        // Discovery runs the fake tools as separate processes, hence the long limit. Ready is
        // needed first, since the preview is checked next.
        QTRY_COMPARE_WITH_TIMEOUT(controller.run().phase().kind, ChatRunPhase::Kind::Ready, 20000);
        QVERIFY(controller.run().isPreviewVisible());

        view.setSelection(ChatToolKind::Git);
        QVERIFY(!controller.run().isPreviewVisible());
        controller.run().setProjectURL(fixture.project(u"Other"_s));
        // Compared at once, without waiting: with the pane left, setProjectURL() itself has to put
        // the model in this state and not begin discovery.
        QCOMPARE(
            controller.run().phase(), ChatRunPhase::unavailable(u"Open Run to discover this project's iOS targets."_s));
    }

    // A build that fails while another pane is shown is reported when Run is
    // shown again, without a box that blocks the window.
    void aRunErrorWaitsForThePane()
    {
        // The scenario reaches the fake tools through the environment and makes the build fail,
        // while discovery still gets to Ready.
        RunFixture fixture("build-fail");
        ChatWorkspaceController controller;
        QWidget window;
        window.resize(560, 700);
        // Owned by the window, which is destroyed before the controller. The parent also gives the
        // search for message boxes a window to start from.
        auto* view = new ChatWorkspaceView(controller, nullptr, &window);
        view->resize(560, 700);
        window.show();
        ChatSession session;
        session.id = u"s"_s;
        session.projectURL = fixture.project(u"Shop"_s);
        view->setSession(session, controller.snapshot(session));
        controller.run().setProjectURL(session.projectURL);
        view->setSelection(ChatToolKind::Run);
        QTRY_COMPARE_WITH_TIMEOUT(controller.run().phase().kind, ChatRunPhase::Kind::Ready, 20000);
        view->setSelection(ChatToolKind::Terminal);
        // Started with Terminal on screen, so the failure arrives while the Run pane is hidden.
        controller.run().startOperation(false);
        QTRY_COMPARE_WITH_TIMEOUT(controller.run().phase().kind, ChatRunPhase::Kind::Failed, 20000);
        QVERIFY(controller.run().errorMessage());
        // The model already holds the error at this point, so the absence of a box means that it
        // is being held back.
        QCOMPARE(visibleBoxes(window).size(), 0);

        view->setSelection(ChatToolKind::Run);
        QTRY_COMPARE(visibleBoxes(window).size(), 1);
        QMessageBox* box = visibleBoxes(window).first();
        QCOMPARE(box->windowTitle(), u"Run error"_s);
        QCOMPARE(box->text(), *controller.run().errorMessage());
        // An application modal box would block every window, not just the one with the error.
        QVERIFY(box->windowModality() != Qt::ApplicationModal);
        box->accept();
        // Dismissing the box clears the error in the model, so it does not remain there to be
        // reported again.
        QTRY_VERIFY(!controller.run().errorMessage());
    }

    // A file change opened from the Activity pane shows the file and gives
    // its text the keys, as opening it in the Files pane does.
    void aFileChangeOpenedFromActivityTakesTheKeys()
    {
        QTemporaryDir dir;
        // The temporary path can run through a symbolic link, as on macOS. Resolving it first lets
        // the paths compared below match exactly.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QFile file(root + u"/notes.txt"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes\n");
        // Closing writes the buffered text out, so the file is complete on disk before a pane
        // reads it.
        file.close();
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        ChatSession session;
        session.id = u"s"_s;
        session.projectURL = QUrl::fromLocalFile(root);
        session.messages = { message({ ChatBlock::makeToolCall(call(u"Edit"_s, u"notes.txt"_s)) }) };
        view.setSession(session, controller.snapshot(session));
        // The files model gets its root directly from the test, before the event names a file
        // below it.
        controller.files().setRoot(session.projectURL);
        view.show();
        // Waits for an active window and not just an exposed one, as keyboard focus depends on
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(qobject_cast<ChatActivityWorkspaceView*>(view.currentPane()));
        QWidget* before = QApplication::focusWidget();
        view.open(
            workspaceEvent(FileChange { root + u"/notes.txt"_s, u"modified"_s, std::nullopt }, ChatToolKind::Files));
        QCOMPARE(view.selection(), ChatToolKind::Files);
        QCOMPARE(controller.files().selectedURL(), QUrl::fromLocalFile(root + u"/notes.txt"_s));
        // The focus may arrive only after the file has been loaded, so it is waited for, unlike
        // the selection above.
        QTRY_VERIFY(qobject_cast<WorkspaceCodeEditor*>(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget() != before);
        // The editor with the focus has to be the one in the pane now shown.
        QVERIFY(view.currentPane()->isAncestorOf(QApplication::focusWidget()));
    }

    void activityPaneFollowsTheSession()
    {
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        ChatSession session;
        session.id = u"s"_s;
        session.messages = { message({ ChatBlock::makeToolCall(call(u"Bash"_s, u"ls"_s, ChatToolKind::Terminal)) }) };
        view.setSession(session, controller.snapshot(session));
        auto* pane = qobject_cast<ChatActivityWorkspaceView*>(view.currentPane());
        QVERIFY(pane);
        QCOMPARE(pane->counters().first(), 1);
        // The session keeps its id and its message and only gains a block, as when a reply grows
        // while it streams in.
        session.messages.first().blocks.append(ChatBlock::makeToolCall(call(u"Edit"_s, u"a"_s)));
        view.setSession(session, controller.snapshot(session));
        // The same pane must take the new snapshot; a rebuilt one would lose its state. The first
        // counter goes from 1 to 2 with the added call.
        QCOMPARE(view.currentPane(), pane);
        QCOMPARE(pane->counters().first(), 2);
    }
};

// Makes a QApplication before the tests run, which the widgets need.
QTEST_MAIN(TestChatWorkspaceView)
#include "tst_chatworkspaceview.moc"
