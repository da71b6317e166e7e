/*
 * Drives ChatMessageArea over a real ChatStore, CLIDiscovery and Settings, with fake agents and a
 * fake desktop, all inside a temporary home folder. init() sets the environment and runs
 * discovery; a test then calls makeArea() to save its conversations and build the store and the
 * area, and showArea() where it needs real geometry, focus or visibility. To play the agent, a
 * test posts ChatEvents on the turn that FakeBackend recorded; the store works them into the
 * session and the message list updates its rows. That takes passes of the event loop, hence the
 * many QTRY_ checks and processEvents() calls.
 */
#include "chat/agentchatbackend.h"
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/chatturn.h"
#include "chat/chatturnmark.h"
#include "chat/clidiscovery.h"
#include "platform/desktopservices.h"
#include "platform/paths.h"
#include "support/privatefile.h"
#include "support/settings.h"
#include "ui/chat/chatactivityblock.h"
#include "ui/chat/chatapprovalbanner.h"
#include "ui/chat/chatbackendsetup.h"
#include "ui/chat/chatcodeblockview.h"
#include "ui/chat/chatcopybutton.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatmessagerow.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/chat/chatquestionform.h"
#include "ui/chat/chattextview.h"
#include "ui/chat/chattoolcallblock.h"
#include "ui/components/qventrance.h"
#include "ui/components/qvrevealbox.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>

using namespace std::chrono_literals;

// QTest columns need types known to Qt's meta-type system; the before and after columns of block
// lists rely on this. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<ChatBlock>)

namespace {

// An agent that does nothing by itself. It records the turns it was asked for and the answers it
// was given, and the test decides through waiting which requests can still be answered.
class FakeBackend final : public AgentChatBackend {
public:
    explicit FakeBackend(AgentPlatform platform)
        : m_platform(platform)
    {
    }
    AgentPlatform platform() const override { return m_platform; }
    // The caller owns the turn; the backend keeps a guarded pointer that becomes null when the
    // turn is destroyed. The prompt and the session are ignored, so a test must post each event
    // itself.
    std::unique_ptr<ChatTurn> send(const QString&, const ChatSession&) override
    {
        auto turn = std::make_unique<ChatTurn>();
        turns.append(turn.get());
        return turn;
    }
    // Logs the attempt before judging it, so a refused answer would show up in responses too.
    // remove() reports whether the id was there, which makes a second answer to the same request
    // fail.
    Status respond(const QString& approvalId, bool approve, const ChatSession&) override
    {
        responses.append(approvalId + (approve ? QStringLiteral(":yes") : QStringLiteral(":no")));
        return waiting.remove(approvalId) ? Status::success() : Status::failure(QStringLiteral("not waiting"));
    }
    // Asks the same question as respond() but changes and records nothing. When a request is
    // turned down at this point, responses stays empty.
    Status canAnswer(const QString& approvalId, bool, const ApprovalDetails&, const ChatSession&) const override
    {
        return waiting.contains(approvalId) ? Status::success() : Status::failure(QStringLiteral("not waiting"));
    }
    void interrupt(const ChatSession&) override { }
    void end(const ChatSession&) override { }

    // In the order of the send() calls; tests wait for the size to change before they take a turn
    // from it.
    QList<QPointer<ChatTurn>> turns;
    QStringList responses;
    // Ids the agent still waits on. A test inserts the id before it posts the request, or leaves
    // it out to make delivery fail.
    QSet<QString> waiting;

private:
    AgentPlatform m_platform;
};

// Records what would be opened instead of opening it, so clicking links and buttons starts no
// program.
class FakeDesktop final : public DesktopServices {
public:
    bool activateRunning(const QString&) override { return false; }
    std::optional<DesktopEntry> installedEntry(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryNamed(const QString&) override { return std::nullopt; }
    void launch(const DesktopEntry&) override { }
    void openUrl(const QUrl& url) override { opened.append(url); }
    Status openTerminal() override
    {
        // Counts the attempts, failed ones included.
        ++terminals;
        return terminalFound ? Status::success() : Status::failure(noTerminalMessage());
    }

    QList<QUrl> opened;
    int terminals = 0;
    bool terminalFound = true;
};

// Writes a script that exits at once with success. The execute permission has to be set
// separately, as writing a file does not give it. A failed QVERIFY here leaves this helper, not
// the test that called it.
void writeExecutable(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The fixed time in UTC keeps the message the same on each run and in each time zone.
ChatMessage message(const QString& id, ChatRole role, QList<ChatBlock> blocks)
{
    return { id, role, std::move(blocks), QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC), std::nullopt };
}

// Two defaults show up in expected texts: the folder name "project" in "Ready in project" and the
// plan mode in "start this plan task". init() creates that folder under Paths::home().
ChatSession conversation(const QString& id, AgentPlatform platform, QList<ChatMessage> messages = {})
{
    ChatSession session;
    session.id = id;
    session.platform = platform;
    session.projectURL = QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project"));
    session.mode = ChatMode::Plan;
    session.messages = std::move(messages);
    session.startedAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    return session;
}

// Points inside the first occurrence of `text` in a text view.
QPoint pointOf(ChatTextView* view, const QString& text)
{
    const QTextCursor found = view->document()->find(text);
    // A null point tells the caller that the text is not there; the caller checks for it with
    // isNull().
    if (found.isNull())
        return {};
    // The match starts before its first character, so one position further lies inside it.
    // cursorRect() is in viewport coordinates, which is what mouse events sent to the viewport
    // need.
    QTextCursor middle(view->document());
    middle.setPosition(found.selectionStart() + 1);
    return view->cursorRect(middle).center();
}

} // namespace

class TestChatMessageArea final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each row of each test. The environment comes first, because the paths, settings
    // and store made afterwards must land in the temporary folder and not in the user's own home.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(m_root->path() + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->path() + QStringLiteral("/data")));
        // Motion is off by default, so tests need not wait for animations. The two motion tests
        // set the variable again for themselves, and the next init() puts it back.
        qputenv("VANTREL_REDUCE_MOTION", "1");
        // The desktop is a plain member that outlives single tests, so its records are cleared by
        // hand; the other helpers are built anew.
        m_desktop.opened.clear();
        m_desktop.terminals = 0;
        m_desktop.terminalFound = true;
        QDir().mkpath(Paths::home() + QStringLiteral("/project"));
        m_settings = std::make_unique<Settings>(m_root->path() + QStringLiteral("/settings.ini"), nullptr);
        // Claude and Zevev are installed; Cursor's program is not.
        m_bin = m_root->path() + QStringLiteral("/bin");
        QDir().mkpath(m_bin);
        writeExecutable(m_bin + QStringLiteral("/claude"));
        writeExecutable(m_bin + QStringLiteral("/zevev"));
        // m_bin is given as a folder to search. A test can therefore "install" a program later by
        // writing it there and asking for another check.
        m_discovery = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { {}, { m_bin }, 10s }, nullptr);
        m_discovery->discover();
        // Discovery finishes through the event loop. Waiting for it here means that makeArea()
        // starts with known answers on which programs exist.
        QTRY_VERIFY(m_discovery->isFinished());
    }
    // Takes things down in the reverse order of their making: the area refers to the store, and
    // the store to the discovery and the settings. The folder goes last, as removing it deletes
    // the files the others used.
    void cleanup()
    {
        m_area.reset();
        m_store.reset();
        m_discovery.reset();
        m_settings.reset();
        m_root.reset();
    }

    // The rows fix the precedence: no conversation comes first, then a missing program, then
    // loading with nothing to show, and at last whether there are messages.
    void stateChoice_data()
    {
        QTest::addColumn<bool>("hasSession");
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("availability"); // 0 unknown, 1 found, 2 not found
        QTest::addColumn<bool>("hydrating");
        QTest::addColumn<int>("state");
        using S = ChatMessageArea::State;
        // The program is missing here as well, so the row shows that the welcome page wins over
        // the setup guidance.
        QTest::newRow("no conversation") << false << 0 << 2 << false << int(S::Welcome);
        QTest::newRow("program missing, with messages") << true << 3 << 2 << false << int(S::Setup);
        QTest::newRow("program missing while hydrating") << true << 0 << 2 << true << int(S::Setup);
        QTest::newRow("hydrating without messages") << true << 0 << 1 << true << int(S::Loading);
        QTest::newRow("hydrating with messages shows them") << true << 2 << 1 << true << int(S::Conversation);
        QTest::newRow("no messages yet") << true << 0 << 1 << false << int(S::Ready);
        QTest::newRow("messages") << true << 2 << 1 << false << int(S::Conversation);
        QTest::newRow("discovery not finished is not missing") << true << 2 << 0 << false << int(S::Conversation);
    }
    // chooseState() is called with plain values, without a store or a widget, so each combination
    // can be tested directly.
    void stateChoice()
    {
        QFETCH(bool, hasSession);
        QFETCH(int, messages);
        QFETCH(int, availability);
        QFETCH(bool, hydrating);
        QFETCH(int, state);
        std::optional<ChatSession> session;
        if (hasSession) {
            session = conversation(QStringLiteral("s"), AgentPlatform::Zevev);
            // The texts are empty because the number of messages is all that counts here.
            for (int i = 0; i < messages; ++i)
                session->messages.append(message(QString::number(i), ChatRole::User, { ChatBlock::makeText({}) }));
        }
        // Left empty for availability 0. "Not known yet" is thus a separate case from a result
        // without a path, which means not found.
        std::optional<CLIAvailability> found;
        if (availability == 1)
            found = CLIAvailability { AgentPlatform::Zevev, QStringLiteral("zevev"), QStringLiteral("/bin/zevev"),
                false };
        if (availability == 2)
            found = CLIAvailability { AgentPlatform::Zevev, QStringLiteral("zevev"), std::nullopt, true };
        QCOMPARE(int(ChatMessageArea::chooseState(session, found, hydrating)), state);
    }

    // No conversation is saved, so the welcome page shows. Its subtitle depends on whether a
    // project is set, which is why it is read before and after setProjectURL().
    void welcomeFollowsDraftAndFillsTheComposer()
    {
        makeArea({});
        QCOMPARE(m_area->state(), ChatMessageArea::State::Welcome);
        QCOMPARE(m_area->welcomeSubtitle(), QStringLiteral("Choose a project, then describe a task."));
        m_area->setProjectURL(QUrl::fromLocalFile(Paths::home()));
        QCOMPARE(m_area->welcomeSubtitle(), QStringLiteral("Start with a task, a question, or a bug to investigate."));
        QSignalSpy draft(m_area.get(), &ChatMessageArea::draftRequested);
        QCOMPARE(m_area->starterButtons().size(), 4);
        // A starter offers its text through draftRequested and sends nothing: the last check makes
        // sure that no session came into being.
        m_area->starterButtons().at(1)->click();
        QCOMPARE(draft.size(), 1);
        QVERIFY(draft.first().first().toString().startsWith(QStringLiteral("Review my current changes")));
        QVERIFY(m_store->sessions().isEmpty());
    }

    void readyAndLoadingStates()
    {
        // The one saved conversation is shown without being selected, and having no messages it
        // counts as ready.
        makeArea({ conversation(QStringLiteral("a"), AgentPlatform::Claude) });
        QCOMPARE(m_area->state(), ChatMessageArea::State::Ready);
        QCOMPARE(m_area->readyTitle(), QStringLiteral("Ready in project"));
        QCOMPARE(m_area->readyDetail(), QStringLiteral("Send the first message to start this plan task."));
    }

    // A saved chat opened after a restart shows as loading until its
    // messages are read, never as its first prompt and last answer alone.
    void aSavedChatLoadsItsMessagesWhenItOpens()
    {
        QList<ChatMessage> messages;
        for (const char* id : { "u1", "a1", "u2", "a2" })
            messages.append(message(QString::fromLatin1(id), id[0] == 'u' ? ChatRole::User : ChatRole::Assistant,
                { ChatBlock::makeText(QStringLiteral("Words of ") + QString::fromLatin1(id)) }));
        // This first area puts both chats on disk and leaves "a" selected. The later makeArea({})
        // writes no file, so the second store starts from what the first one left, as after a
        // restart.
        makeArea({ conversation(QStringLiteral("a"), AgentPlatform::Claude, messages),
            conversation(QStringLiteral("b"), AgentPlatform::Claude, messages) });
        m_store->selectSession(QStringLiteral("a"));
        // The area goes before the store it refers to.
        m_area.reset();
        m_store.reset();
        makeArea({});
        // "a" was the open chat and has its messages at once; "b" was not, and has to read them
        // first.
        QCOMPARE(m_area->state(), ChatMessageArea::State::Conversation);
        m_store->selectSession(QStringLiteral("b"));
        // Read before the event loop runs again, so the loading state is seen even if reading
        // takes almost no time.
        QCOMPARE(m_area->state(), ChatMessageArea::State::Loading);
        // The title quotes the chat's first prompt, so that much is known before the messages are.
        QCOMPARE(m_area->loadingTitle(), QStringLiteral("Loading Words of u1\u2026"));
        QTRY_COMPARE(m_area->state(), ChatMessageArea::State::Conversation);
        // Checks the messages one by one, since the first prompt and the last answer alone would
        // also look like a conversation.
        for (const ChatMessage& shown : messages)
            QVERIFY(m_area->messageList()->rowFor(shown.id));
    }

    void setupGuidanceTexts_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("command");
        // The title uses the product's name while the message and the command use the name of the
        // program, which for Cursor is "agent".
        QTest::newRow("cursor names its program agent")
            << AgentPlatform::Cursor << QStringLiteral("Install Cursor CLI")
            << QStringLiteral("The agent CLI wasn't found. Install it, then sign in.") << QStringLiteral("agent login");
        QTest::newRow("claude runs bare")
            << AgentPlatform::Claude << QStringLiteral("Install Claude CLI")
            << QStringLiteral("The claude CLI wasn't found. Install it, then sign in.") << QStringLiteral("claude");
        QTest::newRow("zevev logs in") << AgentPlatform::Zevev << QStringLiteral("Install Zevev CLI")
                                       << QStringLiteral("The zevev CLI wasn't found. Install it, then sign in.")
                                       << QStringLiteral("zevev login");
    }
    void setupGuidanceTexts()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, command);
        FakeDesktop desktop;
        ChatBackendSetup setup(desktop);
        // The missing path is what makes the view explain how to install the program. The view is
        // tested alone, with a desktop of its own.
        setup.setAvailability(platform, { platform, CLIDiscovery::executableName(platform), std::nullopt, false });
        QCOMPARE(setup.title(), title);
        QCOMPARE(setup.message(), message);
        QCOMPARE(setup.command(), command);
        setup.docsButton()->click();
        // One click opens exactly the page that docsFor() names for this platform.
        QCOMPARE(desktop.opened, QList<QUrl> { ChatBackendSetup::docsFor(platform) });
        QVERIFY(ChatBackendSetup::docsFor(platform).scheme() == QLatin1String("https"));
    }

    void openTerminalSaysWhenNoneIsFound()
    {
        // Cursor is the platform whose program init() does not install, so its conversation leads
        // to the setup view.
        makeArea({ conversation(QStringLiteral("c"), AgentPlatform::Cursor) });
        QCOMPARE(m_area->state(), ChatMessageArea::State::Setup);
        ChatBackendSetup* setup = m_area->setupView();
        setup->terminalButton()->click();
        QCOMPARE(m_desktop.terminals, 1);
        // The first click succeeds and must leave no error. The same button then fails once
        // terminalFound is off, and the desktop's own message is shown.
        QVERIFY(setup->terminalError().isEmpty());
        m_desktop.terminalFound = false;
        setup->terminalButton()->click();
        QCOMPARE(setup->terminalError(), DesktopServices::noTerminalMessage());
    }

    // The card takes its width (up to 560) and the height its wrapped text needs.
    void setupCardTakesItsSpace_data()
    {
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<int>("cardWidth");
        QTest::newRow("wide window") << 1000 << 560;
        // A narrow area leaves the card its own width less 64 pixels: 420 becomes 356.
        QTest::newRow("narrow window") << 420 << 420 - 64;
    }
    void setupCardTakesItsSpace()
    {
        QFETCH(int, areaWidth);
        QFETCH(int, cardWidth);
        makeArea({ conversation(QStringLiteral("c"), AgentPlatform::Cursor) });
        // Sized before it is shown, so that the first layout already has the width under test.
        m_area->resize(areaWidth, 700);
        showArea();
        QCOMPARE(m_area->state(), ChatMessageArea::State::Setup);
        ChatBackendSetup* setup = m_area->setupView();
        // (a vertical scroll bar may take a few pixels of a narrow page)
        QTRY_VERIFY2(std::abs(setup->width() - cardWidth) <= 16, qPrintable(QString::number(setup->width())));
        // The card wraps its text, so the height it needs depends on the width it got; less than
        // that would cut the text off.
        QVERIFY(setup->height() >= setup->heightForWidth(setup->width()));
        const QList<QLabel*> labels = setup->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (label->isHidden() || !label->wordWrap())
                continue;
            // Wrapped text gets the height it needs.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        }
        // The two labels are found by their texts, and the check that both exist keeps the
        // position test from using a null pointer.
        QLabel* title = nullptr;
        QLabel* message = nullptr;
        for (QLabel* label : labels) {
            if (label->text() == setup->title())
                title = label;
            if (label->text() == setup->message())
                message = label;
        }
        QVERIFY(title && message);
        // The labels may have different parents, so both positions are mapped to the card. The
        // message must start at or below the title's lower edge.
        QVERIFY(message->mapTo(setup, QPoint(0, 0)).y() >= title->mapTo(setup, QPoint(0, title->height())).y());
    }

    void checkAgainLeavesGuidanceOnceTheProgramAppears()
    {
        // With a message in it, the conversation leaves the guidance for the Conversation state
        // and not for Ready.
        const QList<ChatMessage> history { message(
            QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("hello")) }) };
        makeArea({ conversation(QStringLiteral("c"), AgentPlatform::Cursor, history) });
        QCOMPARE(m_area->state(), ChatMessageArea::State::Setup);
        ChatBackendSetup* setup = m_area->setupView();

        // Still missing: the guidance stays.
        QSignalSpy changed(m_store.get(), &ChatStore::availabilityChanged);
        setup->checkAgainButton()->click();
        // The state does not change while the program is missing, so the signal is what tells that
        // the check is over.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(m_area->state(), ChatMessageArea::State::Setup);
        QVERIFY(setup->checkAgainButton()->isEnabled());

        // "agent" is the program Cursor's discovery looks for. Written only now, it makes the next
        // check succeed.
        writeExecutable(m_bin + QStringLiteral("/agent"));
        setup->checkAgainButton()->click();
        // Holds right after the click, before the event loop runs: the button is off while a check
        // is under way. The earlier failed check had to turn it on again.
        QVERIFY(!setup->checkAgainButton()->isEnabled());
        QTRY_COMPARE(m_area->state(), ChatMessageArea::State::Conversation);
        QVERIFY(m_discovery->availability(AgentPlatform::Cursor).path);
    }

    // Streaming must update the widgets in place. The test keeps guarded pointers to rows and
    // views, posts more events and compares the pointers; a rebuilt row would show up as a
    // different or null pointer and would lose its expanded state.
    void streamingKeepsOtherRowsAndOpenBlocks()
    {
        const QList<ChatMessage> history {
            message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("first")) }),
            message(QStringLiteral("a1"), ChatRole::Assistant,
                { ChatBlock::makeText(QStringLiteral("Done **before**.")),
                    ChatBlock::makeToolCall({ QStringLiteral("t0"), QStringLiteral("Read"), QStringLiteral("a.txt"),
                        ToolCallStatus::Completed, QStringLiteral("contents"), std::nullopt }) }),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        ChatMessageList* list = m_area->messageList();
        QCOMPARE(list->messageCount(), 2);
        QPointer<ChatMessageRow> userRow = list->rowFor(QStringLiteral("u1"));
        QPointer<ChatMessageRow> oldAnswer = list->rowFor(QStringLiteral("a1"));
        QVERIFY(userRow && oldAnswer);
        auto* oldTool = qobject_cast<ChatToolCallBlock*>(oldAnswer->blockViews().at(1));
        QVERIFY(oldTool);
        // Opened by hand as a user would, to see later that events for another row don't close it.
        oldTool->disclosure()->setExpanded(true);

        m_store->send(QStringLiteral("next"), QStringLiteral("s"));
        QTRY_COMPARE(m_claude->turns.size(), 1);
        ChatTurn* turn = m_claude->turns.first();
        // The call comes before the text, so the answer's views are the call at index 0 and the
        // text at index 1.
        turn->post(ChatEvent::toolCallStart({ QStringLiteral("t1"), QStringLiteral("Bash"), QStringLiteral("make"),
            ToolCallStatus::Running, std::nullopt, std::nullopt }));
        turn->post(ChatEvent::textDelta(QStringLiteral("Building")));
        QTRY_COMPARE(m_store->activeSession()->messages.last().blocks.size(), 2);
        // The store has both blocks by now; one more pass lets the message list follow.
        QApplication::processEvents();
        const QString answerId = m_store->activeSession()->messages.last().id;
        QPointer<ChatMessageRow> answer = list->rowFor(answerId);
        QVERIFY(answer);
        QVERIFY(answer->showsWorkingIndicator());
        QVERIFY(!oldAnswer->showsWorkingIndicator());
        auto* tool = qobject_cast<ChatToolCallBlock*>(answer->blockViews().at(0));
        QVERIFY(tool);
        QCOMPARE(tool->statusLabel(), QStringLiteral("Running"));
        tool->disclosure()->setExpanded(true);
        QPointer<QWidget> text = answer->blockViews().at(1);

        // This continues "Building" in the same block, so the text must not become a new view.
        turn->post(ChatEvent::textDelta(QStringLiteral(" the project")));
        turn->post(ChatEvent::toolCallUpdate(QStringLiteral("t1"), ToolCallStatus::Completed, QStringLiteral("ok")));
        // Posted last and adding a third block, it serves as the marker: once there are three
        // blocks, the two events before it have been worked in.
        turn->post(ChatEvent::thinkingDelta(QStringLiteral("Next step")));
        QTRY_COMPARE(m_store->activeSession()->messages.last().blocks.size(), 3);
        QApplication::processEvents();

        QCOMPARE(list->rowFor(QStringLiteral("u1")), userRow.data());
        QCOMPARE(list->rowFor(QStringLiteral("a1")), oldAnswer.data());
        QCOMPARE(list->rowFor(answerId), answer.data());
        QCOMPARE(answer->blockViews().at(0), static_cast<QWidget*>(tool));
        QCOMPARE(answer->blockViews().at(1), text.data());
        QVERIFY(tool->disclosure()->isExpanded());
        QVERIFY(oldTool->disclosure()->isExpanded());
        QCOMPARE(tool->statusLabel(), QStringLiteral("Done"));
        QCOMPARE(qobject_cast<ChatMarkdownView*>(text.data())->text(), QStringLiteral("Building the project"));

        turn->post(ChatEvent::turnComplete());
        // turnComplete() tells that the answer is over and finish() ends the turn object; the
        // session is then expected to go back to idle.
        turn->finish();
        QTRY_COMPARE(m_store->activeSession()->status, ChatSessionStatus::Idle);
        QVERIFY(!answer->showsWorkingIndicator());
        QVERIFY(list->isAtBottom());
    }

    // A burst of calls gets its views a batch per pass of the event loop;
    // in the end each call has exactly one view, in the order of the calls,
    // also when more calls come while views are still being made, when the
    // user looks at another chat meanwhile, or scrolls up (the view stays
    // where the user put it).
    void aBurstOfCallsIsShownOnceInOrder_data()
    {
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("meanwhile"); // "", "more calls", "another chat", "scroll up"
        QTest::addColumn<bool>("subAgent"); // the calls are a sub-agent's, shown inside its call
        QTest::newRow("one burst") << 300 << QString() << false;
        QTest::newRow("more calls while views are made") << 300 << QStringLiteral("more calls") << false;
        QTest::newRow("another chat looked at meanwhile") << 300 << QStringLiteral("another chat") << false;
        QTest::newRow("scrolled up meanwhile") << 300 << QStringLiteral("scroll up") << false;
        QTest::newRow("a sub-agent's burst") << 300 << QStringLiteral("more calls") << true;
    }
    void aBurstOfCallsIsShownOnceInOrder()
    {
        QFETCH(int, calls);
        QFETCH(QString, meanwhile);
        QFETCH(bool, subAgent);
        // The second chat has a single message, which tells it apart from the first one when the
        // test switches over.
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude),
            conversation(QStringLiteral("t"), AgentPlatform::Claude,
                { message(QStringLiteral("t1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("other")) }) }) });
        m_store->selectSession(QStringLiteral("s"));
        showArea();
        m_store->send(QStringLiteral("go"), QStringLiteral("s"));
        QTRY_COMPARE(m_claude->turns.size(), 1);
        ChatTurn* turn = m_claude->turns.first();
        // An empty parent id marks an ordinary call. For a sub-agent the parent call is posted
        // first, so that the calls under it find it.
        const QString parent = subAgent ? QStringLiteral("agent") : QString();
        if (subAgent)
            turn->post(ChatEvent::toolCallStart({ parent, QStringLiteral("Agent"), QStringLiteral("survey"),
                ToolCallStatus::Running, std::nullopt, ChatToolKind::Activity }));
        QStringList posted;
        // Numbers go on from posted.size(), so ids stay unique over several bursts: the first
        // gives call-0 to call-299, a second one of 150 gives call-300 to call-449. Each call
        // starts and completes at once.
        const auto burst = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ToolCall call { QStringLiteral("call-%1").arg(posted.size()), QStringLiteral("Read"),
                    QStringLiteral("src/file%1.cpp").arg(posted.size()), ToolCallStatus::Running, std::nullopt,
                    ChatToolKind::Files };
                call.parentId = parent;
                posted.append(call.id);
                turn->post(ChatEvent::toolCallStart(call));
                turn->post(ChatEvent::toolCallUpdate(call.id, ToolCallStatus::Completed, QStringLiteral("40 lines")));
            }
        };
        burst(calls);
        ChatMessageList* list = m_area->messageList();
        // Looks the row up anew each time and gives null while the other chat is open or the
        // answer does not exist yet. The two messages are the prompt and its answer.
        const auto answer = [&]() -> ChatMessageRow* {
            const std::optional<ChatSession> session = m_store->activeSession();
            return session && session->messages.size() == 2 ? list->rowFor(session->messages.last().id) : nullptr;
        };
        // One pass of the event loop at a time, to act while views are still being made.
        const auto passUntil = [](const std::function<bool()>& done) {
            // The limit keeps a condition that never comes true from hanging the test.
            for (int pass = 0; pass < 10'000 && !done(); ++pass)
                QApplication::processEvents();
            return done();
        };
        // The number of blocks after the first burst: 300, or 301 with the sub-agent's own call.
        const qsizetype first = posted.size() + (subAgent ? 1 : 0);
        // Every call has reached the row, done; not every call has its view yet.
        QVERIFY(passUntil([&] {
            const ChatMessageRow* row = answer();
            return row && row->message().blocks.size() == first
                && row->message().blocks.last().toolCall()->status == ToolCallStatus::Completed;
        }));
        // Makes sure the test acts in the middle of the work. Were all views ready by now, the
        // cases below would prove nothing.
        QVERIFY(!answer()->isComplete());
        if (meanwhile == QLatin1String("more calls")) {
            burst(calls / 2);
        } else if (meanwhile == QLatin1String("another chat")) {
            m_store->selectSession(QStringLiteral("t"));
            QApplication::processEvents();
            QCOMPARE(list->messageCount(), 1);
            m_store->selectSession(QStringLiteral("s"));
        } else if (meanwhile == QLatin1String("scroll up")) {
            // Without anything to scroll, moving to 0 would not leave the bottom and the case
            // would be empty.
            QVERIFY(list->verticalScrollBar()->maximum() > 0);
            list->verticalScrollBar()->setValue(0);
        }
        // Counted again, as a second burst may have come: for the sub-agent 300 + 150 + 1 = 451.
        const qsizetype blocks = posted.size() + (subAgent ? 1 : 0);
        QTRY_COMPARE(m_store->activeSession()->messages.last().blocks.size(), blocks);
        QTRY_VERIFY(answer() && answer()->isComplete());

        const QList<QWidget*> views = answer()->blockViews();
        QCOMPARE(views.size(), blocks);
        QStringList shown;
        QStringList shownInside;
        qsizetype places = 0; // of calls shown inside their parent
        for (QWidget* view : views) {
            auto* call = qobject_cast<ChatToolCallBlock*>(view);
            if (!call) {
                QVERIFY(view->isHidden());
                ++places;
                continue;
            }
            QVERIFY(!call->isHidden());
            shown.append(call->call().id);
            if (call->call().id == parent)
                shownInside = call->subCallLabels();
        }
        QCOMPARE(places, subAgent ? posted.size() : 0);
        if (subAgent) {
            // The parent is the one call visible at the top level; its 450 calls appear within it,
            // each labelled as done.
            QCOMPARE(shown, QStringList { parent });
            QCOMPARE(shownInside.size(), posted.size());
            QCOMPARE(shownInside.count(QStringLiteral("Read, Done")), posted.size());
        } else {
            QCOMPARE(shown, posted);
        }
        // Tab goes through the calls in their order, views made in batches or not.
        const auto tabbedCalls = [&] {
            QStringList tabbed;
            QWidget* first = views.constFirst();
            QWidget* w = first;
            // A bound in case the chain does not lead back to the start.
            for (int steps = 0; steps < 100'000; ++steps) {
                w = w->nextInFocusChain();
                if (w == first)
                    break;
                if (!(w->focusPolicy() & Qt::TabFocus))
                    continue;
                for (QWidget* owner = w; owner; owner = owner->parentWidget()) {
                    if (auto* call = qobject_cast<ChatToolCallBlock*>(owner)) {
                        if (tabbed.isEmpty() || tabbed.last() != call->call().id)
                            tabbed.append(call->call().id);
                        break;
                    }
                }
            }
            return tabbed;
        };
        if (!subAgent)
            QTRY_COMPARE(tabbedCalls(), posted);
        if (meanwhile == QLatin1String("scroll up")) {
            // The views made after the scroll must not move the user from the top; in the other
            // cases the list has to follow the newest content.
            QCOMPARE(list->verticalScrollBar()->value(), 0);
            QVERIFY(!list->isAtBottom());
        } else {
            QTRY_VERIFY(list->isAtBottom());
        }
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        QTRY_COMPARE(m_store->activeSession()->status, ChatSessionStatus::Idle);
    }

    // A message added to the conversation on screen fades in rising 6 points
    // into its place, painted from a picture while its row waits hidden; the
    // row then shows with nothing left running. Under Reduce Motion it is
    // simply there.
    void newMessagesRiseIntoPlace_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void newMessagesRiseIntoPlace()
    {
        QFETCH(bool, reduce);
        // Set before makeArea(), since init() has already switched motion off.
        qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0");
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude,
            { message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("first")) }) }) });
        showArea();
        // A message that was there when the conversation opened does not animate; the effect is
        // for messages that arrive later.
        QVERIFY(!QVEntrance::of(m_area->messageList()->rowFor(QStringLiteral("u1"))));

        // A frame held, so that the rise is looked at whatever the machine's pace.
        QVMotion::stopClockAt(60);
        // The clock is shared by the whole program, and the guard lets it run again even when a
        // failed check leaves the test early.
        const auto runClock = qScopeGuard([] { QVMotion::stopClockAt(std::nullopt); });
        m_store->send(QStringLiteral("next"), QStringLiteral("s"));
        QTRY_VERIFY(m_store->activeSession()->messages.size() >= 2);
        QApplication::processEvents();
        // Index 1 is the prompt just sent, after the saved "u1" at index 0; an answer may already
        // follow it.
        ChatMessageRow* row = m_area->messageList()->rowFor(m_store->activeSession()->messages.at(1).id);
        QVERIFY(row);
        QVERIFY(!row->graphicsEffect());
        QPointer<QVEntrance> entrance = QVEntrance::of(row);
        QCOMPARE(bool(entrance), !reduce);
        if (entrance) {
            QVERIFY(row->isHidden());
            // Strictly between start and end, so the held frame really lies within the motion.
            QVERIFY(entrance->progress() > 0 && entrance->progress() < 1);
            QVERIFY(entrance->offset() > 0 && entrance->offset() < 6);
            // Given way (as to a later entrance), the row is not left hidden.
            delete entrance;
        }
        // True in both cases: with motion the entrance has just been deleted and must have given
        // the row back, without motion there never was one.
        QVERIFY(row->isVisible());
        QVERIFY(!QVEntrance::of(row));
    }

    // What the pointer reveals over a row (a question's time, an answer's
    // time and copy button) fades in on entering and out on leaving, on the
    // hover curve; under Reduce Motion it shows and hides at once.
    void hoverOverlaysFadeInAndOut_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void hoverOverlaysFadeInAndOut()
    {
        QFETCH(bool, reduce);
        qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0");
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude,
            { message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("q")) }),
                message(QStringLiteral("a1"), ChatRole::Assistant, { ChatBlock::makeText(QStringLiteral("a")) }) }) });
        showArea();
        for (const char* id : { "u1", "a1" }) {
            ChatMessageRow* row = m_area->messageList()->rowFor(QString::fromLatin1(id));
            QVERIFY(row);
            // An answer's box is two levels above its copy button. A question has no copy button,
            // so there the box is looked up by type.
            auto* box = row->copyButton()
                ? qobject_cast<QVRevealBox*>(row->copyButton()->parentWidget()->parentWidget())
                : row->findChild<QVRevealBox*>();
            QVERIFY(box);
            QVERIFY(box->isHidden());
            // The enter and leave events are sent by hand, which makes the test independent of
            // where the real pointer is.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(row, &enter);
            QVERIFY(box->isOpen());
            // The box is open at once, but with motion it is still fading. With Reduce Motion
            // nothing moves, and the wait below ends immediately.
            QCOMPARE(box->isMoving(), !reduce);
            QTRY_VERIFY_WITH_TIMEOUT(!box->isMoving(), 10000);
            QVERIFY(box->content()->isVisible());
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(row, &leave);
            QVERIFY(!box->isOpen());
            QCOMPARE(box->isMoving(), !reduce);
            QTRY_VERIFY_WITH_TIMEOUT(!box->isMoving(), 10000);
            // Checked after the fade: a closed box is hidden and not merely transparent.
            QVERIFY(box->isHidden());
        }
    }

    // The column stays centred in the viewport and long messages wrap inside
    // it, also when the viewport narrows while the column keeps its widest
    // width (the workspace opening beside the conversation).
    void rowsFollowTheViewport_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("narrower, column still at its widest") << 1400 << 1000;
        QTest::newRow("narrower than the column") << 1400 << 600;
        QTest::newRow("wider again") << 600 << 1300;
    }
    void rowsFollowTheViewport()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        // The 300 letters offer no blank to break at, the second message wraps at words, and the
        // third is a short answer.
        const QList<ChatMessage> history {
            message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QString(300, u'x')) }),
            message(QStringLiteral("u2"), ChatRole::User,
                { ChatBlock::makeText(QStringLiteral("every word of a long line ").repeated(20)) }),
            message(QStringLiteral("a1"), ChatRole::Assistant, { ChatBlock::makeText(QStringLiteral("Done.")) }),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        // The first size is laid out and shown before the second one is set, so the test covers
        // the change and not just the final width.
        m_area->resize(from, 700);
        showArea();
        m_area->resize(to, 700);
        QApplication::processEvents();
        ChatMessageList* list = m_area->messageList();
        const int viewport = list->viewport()->width();
        for (const QString& id : { QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("a1") }) {
            ChatMessageRow* row = list->rowFor(id);
            QVERIFY2(row, qPrintable(id));
            const QRect place = row->geometry();
            // Compares the left and right margins, with one pixel of rounding allowed.
            // QRect::right() is left + width - 1, hence the extra 1: in a viewport of 1000, a row
            // from 120 to 879 has 120 on both sides.
            QVERIFY2(std::abs(place.left() - (viewport - place.right() - 1)) <= 1, qPrintable(id));
            QVERIFY2(place.right() < viewport, qPrintable(id));
            for (const ChatTextView* text : row->findChildren<ChatTextView*>()) {
                const QRect shown(text->mapTo(list->viewport(), QPoint()), text->size());
                QVERIFY2(shown.right() < viewport, qPrintable(id));
                // The document must not be wider than its view, or the text would run out of sight
                // instead of wrapping.
                QVERIFY2(text->document()->size().width() <= text->width() + 1, qPrintable(id));
            }
        }
    }

    void answerReachesTheStoreOnce_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::addColumn<bool>("agentWaits");
        QTest::addColumn<QString>("response");
        QTest::addColumn<int>("state");
        using S = ChatApprovalBanner::State;
        // The response column uses the form FakeBackend::respond() logs, the id followed by :yes
        // or :no; an empty value means that nothing may reach the agent.
        QTest::newRow("approve") << true << true << QStringLiteral("req-7:yes") << int(S::Approved);
        QTest::newRow("deny is drawn denied") << false << true << QStringLiteral("req-7:no") << int(S::Denied);
        // Nothing is written to an agent that no longer waits.
        QTest::newRow("delivery fails: pending again") << true << false << QString() << int(S::Pending);
    }
    void answerReachesTheStoreOnce()
    {
        QFETCH(bool, approve);
        QFETCH(bool, agentWaits);
        QFETCH(QString, response);
        QFETCH(int, state);
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude) });
        showArea();
        m_store->send(QStringLiteral("clean up"), QStringLiteral("s"));
        QTRY_COMPARE(m_claude->turns.size(), 1);
        // Done before the request is posted. In the failing case the id is left out, and the
        // backend turns the answer down.
        if (agentWaits)
            m_claude->waiting.insert(QStringLiteral("req-7"));
        m_claude->turns.first()->post(ChatEvent::permission(
            { QStringLiteral("req-7"), QStringLiteral("Bash"), QStringLiteral("rm -rf build"), std::nullopt }));
        QTRY_COMPARE(m_store->activeSession()->status, ChatSessionStatus::AwaitingApproval);
        QApplication::processEvents();

        ChatMessageRow* row = m_area->messageList()->rowFor(m_store->activeSession()->messages.last().id);
        QVERIFY(row);
        ChatApprovalBanner* banner = row->bannerFor(QStringLiteral("req-7"));
        QVERIFY(banner);
        // Pending even if the agent does not wait: that comes to light when the answer is given.
        QCOMPARE(banner->state(), ChatApprovalBanner::State::Pending);
        QCOMPARE(
            banner->message(), QStringLiteral("Claude wants to use Bash. Review the exact action before continuing."));
        // Where the agent waits, the button is clicked twice, and the single entry expected in
        // responses shows that the second click had no effect.
        QPushButton* button = approve ? banner->approveButton() : banner->denyButton();
        // A second click after a delivered answer must not answer again.
        for (int click = 0; click < (agentWaits ? 2 : 1); ++click)
            QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();

        // The answer goes to the agent once it is on disk.
        QTRY_VERIFY(!m_store->hasPendingSave());
        QTRY_COMPARE(m_claude->responses, response.isEmpty() ? QStringList() : QStringList { response });
        // Looked up again, because answering changes the message and the earlier pointer need not
        // be the banner now shown.
        banner = m_area->messageList()
                     ->rowFor(m_store->activeSession()->messages.last().id)
                     ->bannerFor(QStringLiteral("req-7"));
        QCOMPARE(int(banner->state()), state);
        // The error appears exactly when delivery failed. The buttons then stay, so that the user
        // can try again; after a delivered answer they are gone.
        QCOMPARE(banner->errorText().isEmpty(), agentWaits);
        QCOMPARE(banner->approveButton()->isVisibleTo(banner), !agentWaits);
        if (!agentWaits)
            QVERIFY(banner->approveButton()->isEnabled());
    }

    // Half an answer (choices made, words typed in "Other") is still there
    // after the user looks at another chat and comes back; once the question
    // is answered, nothing of it is kept.
    void halfAnsweredQuestionIsKeptAcrossChats()
    {
        const QList<ChatMessage> other {
            message(QStringLiteral("tu"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("elsewhere")) }),
            message(QStringLiteral("ta"), ChatRole::Assistant, { ChatBlock::makeText(QStringLiteral("done")) }),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude),
            conversation(QStringLiteral("t"), AgentPlatform::Claude, other) });
        showArea();
        m_store->selectSession(QStringLiteral("s"));
        m_store->send(QStringLiteral("pick"), QStringLiteral("s"));
        QTRY_COMPARE(m_claude->turns.size(), 1);
        // Marks the request as one the agent waits on, so that the answer given at the end can be
        // delivered.
        m_claude->waiting.insert(QStringLiteral("ask-1"));
        PermissionRequest asked { QStringLiteral("ask-1"), QStringLiteral("AskUserQuestion"),
            QStringLiteral("AskUserQuestion (questions)"), std::nullopt };
        // Two questions, because the draft has to keep each answer with its own question.
        asked.questions = { { QStringLiteral("Which database?"), QStringLiteral("Database"),
                                { { QStringLiteral("PostgreSQL"), {} }, { QStringLiteral("SQLite"), {} } } },
            { QStringLiteral("Which checks?"), QStringLiteral("Checks"),
                { { QStringLiteral("Unit tests"), {} }, { QStringLiteral("Lint"), {} } }, true } };
        m_claude->turns.first()->post(ChatEvent::permission(asked));
        QTRY_COMPARE(m_store->activeSession()->status, ChatSessionStatus::AwaitingApproval);
        const QString answerId = m_store->activeSession()->messages.last().id;
        // Finds the form from the row down on each call and returns null if a step is missing. A
        // kept pointer would dangle, as switching chats removes the row.
        const auto form = [this, &answerId]() -> ChatQuestionForm* {
            QApplication::processEvents();
            ChatMessageRow* row = m_area->messageList()->rowFor(answerId);
            ChatApprovalBanner* banner = row ? row->bannerFor(QStringLiteral("ask-1")) : nullptr;
            return banner ? banner->questionForm() : nullptr;
        };
        QTRY_VERIFY(form());
        // Both indexes count from 0: this is "Lint", the second choice of the second question. The
        // next line types an own answer to the first question.
        form()->choices(1).at(1)->click();
        QTest::keyClicks(form()->ownAnswer(0), QStringLiteral("MariaDB & friends"));
        // Taken by value before the switch, since the form itself will be gone.
        const ChatQuestionForm::Draft half = form()->draft();
        QCOMPARE(form()->answers(), (QStringList { QStringLiteral("MariaDB & friends"), QStringLiteral("Lint") }));

        m_store->selectSession(QStringLiteral("t"));
        QTRY_VERIFY(m_area->messageList()->rowFor(QStringLiteral("ta")));
        // The row must really be gone, or the draft found later could simply come from a widget
        // that survived.
        QVERIFY(!m_area->messageList()->rowFor(answerId));
        m_store->selectSession(QStringLiteral("s"));
        QTRY_VERIFY(form());
        QCOMPARE(form()->draft(), half);
        QCOMPARE(form()->answers(), (QStringList { QStringLiteral("MariaDB & friends"), QStringLiteral("Lint") }));
        ChatApprovalBanner* banner = m_area->messageList()->rowFor(answerId)->bannerFor(QStringLiteral("ask-1"));
        // Both questions have an answer again, so the form can be sent without touching it.
        QVERIFY(banner->approveButton()->isEnabled());
        QTest::mouseClick(banner->approveButton(), Qt::LeftButton);
        QTRY_COMPARE(m_claude->responses, QStringList { QStringLiteral("ask-1:yes") });
    }

    // A row whose message loses blocks or whose blocks change kind (an
    // agent's own turn moved out of the prompt's answer, a text that gives
    // way to a call) lets go of the views it no longer shows and lays out
    // what is left.
    void aRowLetsGoOfViewsItNoLongerShows_data()
    {
        QTest::addColumn<QList<ChatBlock>>("before");
        QTest::addColumn<QList<ChatBlock>>("after");
        // The blocks cover a text, another text and a call, which gives changes in number as well
        // as in kind.
        const ChatBlock own = ChatBlock::makeText(QStringLiteral("BACKGROUND: lint finished"));
        const ChatBlock answer = ChatBlock::makeText(QStringLiteral("Here is the answer."));
        ToolCall call;
        call.id = QStringLiteral("toolu_1");
        call.name = QStringLiteral("Bash");
        call.summary = QStringLiteral("make check");
        const ChatBlock ran = ChatBlock::makeToolCall(call);
        QTest::newRow("the own turn moved out, nothing left") << QList { own } << QList<ChatBlock> {};
        QTest::newRow("a text gives way to a call") << QList { own } << QList { ran };
        QTest::newRow("two texts become one") << QList { own, answer } << QList { answer };
        QTest::newRow("a call and a text become another text") << QList { ran, own } << QList { answer };
    }
    void aRowLetsGoOfViewsItNoLongerShows()
    {
        QFETCH(QList<ChatBlock>, before);
        QFETCH(QList<ChatBlock>, after);
        QWidget page;
        page.resize(700, 500);
        // A row on its own, without store or list; the page owns it. Its size is set by hand
        // because no layout does it.
        auto* row = new ChatMessageRow({}, &page);
        row->setGeometry(0, 0, 700, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const ChatMessageRow::Context streaming { true, true };
        row->setMessage(message(QStringLiteral("a"), ChatRole::Assistant, before), streaming);
        QApplication::processEvents();
        QCOMPARE(row->blockViews().size(), before.size());
        row->setMessage(message(QStringLiteral("a"), ChatRole::Assistant, after), streaming);
        // Checked without running the event loop: the list of views has to match the new message
        // as soon as setMessage() returns.
        QCOMPARE(row->blockViews().size(), after.size());
        QVERIFY(row->heightForWidth(700) > 0);
        // Puts a block back after some were dropped and ends the streaming in the same step. In
        // the first case the row goes from no views to one.
        row->setMessage(message(QStringLiteral("a"), ChatRole::Assistant, after + QList { before.first() }), {});
        QApplication::processEvents();
        QCOMPARE(row->blockViews().size(), after.size() + 1);
        // The row has content again, so the line for an answer without any must not be left over
        // from the empty state.
        QCOMPARE(row->showsNoResponse(), false);
    }

    // How a turn ended shows as it was saved: a stop counts the background
    // tasks it ended with the turn.
    void turnMarksReadAsSaved_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("endedInBackground");
        QTest::addColumn<QString>("shown");
        // The enum is passed as an int, which spares it from being registered as a column type,
        // and is cast back when the mark is made.
        const int stopped = int(ChatTurnMark::Kind::Stopped);
        QTest::newRow("stopped") << stopped << 0 << QStringLiteral("Stopped");
        QTest::newRow("stopped with one task") << stopped << 1 << QStringLiteral("Stopped, with 1 background task");
        QTest::newRow("stopped with two tasks") << stopped << 2 << QStringLiteral("Stopped, with 2 background tasks");
        QTest::newRow("interrupted") << int(ChatTurnMark::Kind::Interrupted) << 0
                                     << QStringLiteral("Interrupted: Vantrel ended before the answer was complete");
    }
    void turnMarksReadAsSaved()
    {
        QFETCH(int, kind);
        QFETCH(int, endedInBackground);
        QFETCH(QString, shown);
        // makeArea() writes this history to disk and the store reads it back, so the kind and the
        // count have to survive saving.
        const QList<ChatMessage> history {
            message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("go")) }),
            message(QStringLiteral("a1"), ChatRole::Assistant,
                { ChatBlock::makeText(QStringLiteral("working")),
                    ChatTurnMark::make(ChatTurnMark::Kind(kind), endedInBackground) }),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        m_store->selectSession(QStringLiteral("s"));
        QTRY_VERIFY(m_area->messageList()->rowFor(QStringLiteral("a1")));
        ChatMessageRow* row = m_area->messageList()->rowFor(QStringLiteral("a1"));
        // The mark is a block like the others and comes last, after the text.
        QTRY_COMPARE(row->blockViews().size(), 2);
        auto* mark = qobject_cast<ChatActivityBlock*>(row->blockViews().last());
        QVERIFY(mark);
        QCOMPARE(mark->summary(), shown);
        // A screen reader gets the same words as the eye.
        QCOMPARE(mark->accessibleName(), shown);
    }

    void agentsThatDoNotWaitShowTheRequestOnly()
    {
        const QList<ChatMessage> history {
            message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("go")) }),
            message(QStringLiteral("a1"), ChatRole::Assistant,
                { ChatBlock::makePermissionRequest(
                    { QStringLiteral("r1"), QStringLiteral("Edit"), QStringLiteral("main.c"), std::nullopt }) }),
        };
        // For Zevev, with no approval support set on the area, a request is shown as information
        // without buttons.
        makeArea({ conversation(QStringLiteral("z"), AgentPlatform::Zevev, history) });
        showArea();
        ChatApprovalBanner* banner
            = m_area->messageList()->rowFor(QStringLiteral("a1"))->bannerFor(QStringLiteral("r1"));
        QVERIFY(banner);
        QCOMPARE(banner->state(), ChatApprovalBanner::State::Information);
        QVERIFY(banner->message().contains(QStringLiteral("The agent did not wait for approval")));
        QVERIFY(!banner->approveButton()->isVisibleTo(banner));
        QVERIFY(!banner->denyButton()->isVisibleTo(banner));

        // The store's flag, once wired, decides instead of the default; a
        // request from before the restart can no longer be answered.
        m_area->setApprovalSupport([](AgentPlatform) { return true; });
        // Fetched again, since the new setting may have replaced the banner. The request came from
        // the saved file and no turn waits on it, so the state is Expired and not Pending.
        banner = m_area->messageList()->rowFor(QStringLiteral("a1"))->bannerFor(QStringLiteral("r1"));
        QCOMPARE(banner->state(), ChatApprovalBanner::State::Expired);
        QVERIFY(!banner->approveButton()->isVisibleTo(banner));
    }

    // Web and mail links open; for the others the label stays as plain text.
    void linksOpenOnlyForWebAndMail_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("site") << QStringLiteral("https://example.com/docs") << true;
        QTest::newRow("mailto") << QStringLiteral("mail") << QStringLiteral("mailto:me@example.com") << true;
        QTest::newRow("file") << QStringLiteral("passwd") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("custom scheme") << QStringLiteral("editor") << QStringLiteral("vscode://file/x") << false;
        QTest::newRow("javascript") << QStringLiteral("run") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("data") << QStringLiteral("page") << QStringLiteral("data:text/html,hi") << false;
    }
    void linksOpenOnlyForWebAndMail()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        QFETCH(bool, opened);
        const QString text = QStringLiteral("See [") + label + QStringLiteral("](") + url + QStringLiteral(") now.");
        const QList<ChatMessage> history {
            message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("links?")) }),
            message(QStringLiteral("a1"), ChatRole::Assistant, { ChatBlock::makeText(text) }),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        auto* markdown
            = qobject_cast<ChatMarkdownView*>(m_area->messageList()->rowFor(QStringLiteral("a1"))->blockViews().at(0));
        QVERIFY(markdown);
        auto* view = qobject_cast<ChatTextView*>(markdown->segmentViews().at(0));
        QVERIFY(view);
        // The address is never part of the visible text, whether the link is accepted or not.
        QCOMPARE(view->toPlainText(), QStringLiteral("See ") + label + QStringLiteral(" now."));
        const QPoint point = pointOf(view, label);
        QVERIFY(!point.isNull());
        // A link that will not open does not look like one.
        QCOMPARE(view->anchorAt(point).isEmpty(), !opened);
        // QTextCursor::charFormat() describes the character before the cursor, so the position one
        // past the label's start gives the format of its first letter.
        QTextCursor cursor(view->document());
        cursor.setPosition(int(view->toPlainText().indexOf(label)) + 1);
        QCOMPARE(cursor.charFormat().fontUnderline(), opened);
        QTest::mouseMove(view->viewport(), point);
        // An accepted link shows its target in the tooltip before it is clicked; a refused one
        // must show no tooltip at all.
        if (opened)
            QTRY_COMPARE(view->toolTip(), QUrl(url).toString());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        // The click is made in both cases, and for a refused link it must leave the desktop's list
        // empty.
        QCOMPARE(m_desktop.opened, opened ? QList<QUrl> { QUrl(url) } : QList<QUrl> {});
        QVERIFY(view->toolTip().isEmpty() || opened);
    }

    // Scrolling through a long conversation keeps only the rows near the
    // visible part; those far away are made again when they come back.
    void farRowsAreReleased()
    {
        QList<ChatMessage> history;
        for (int i = 0; i < 120; ++i)
            history.append(message(QStringLiteral("m%1").arg(i), i % 2 ? ChatRole::Assistant : ChatRole::User,
                { ChatBlock::makeText(QStringLiteral("Turn %1\n```cpp\nint x = %1;\n```\nDone.").arg(i)) }));
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        ChatMessageList* list = m_area->messageList();
        QScrollBar* bar = list->verticalScrollBar();
        int most = 0;
        // Scrolls up in steps of 300 pixels, so that rows are made and released along the way, and
        // notes the largest number that existed at one time.
        for (int value = bar->maximum(); value >= 0; value -= 300) {
            bar->setValue(value);
            QApplication::processEvents();
            most = std::max(most, list->builtRowCount());
        }
        bar->setValue(0);
        QApplication::processEvents();
        // processEvents() does not carry out deleteLater() for objects released at this level, so
        // the deferred deletions are flushed by hand before rows are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list->rowFor(QStringLiteral("m0")));
        // Fewer than half of the 120 rows at any step; without release the number would grow to
        // 120.
        QVERIFY2(most < 60, qPrintable(QString::number(most)));
        QVERIFY(!list->rowFor(QStringLiteral("m100")));
        QVERIFY(list->rowFor(QStringLiteral("m119"))); // the last row stays
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        // Near the bottom again, a row that had been far away is back.
        QVERIFY(list->rowFor(QStringLiteral("m117")));
    }

    // A screen reader and Tab meet the rows in the order on screen, however
    // the rows were made: from the bottom up, or after a jump.
    void readingAndTabOrderFollowTheScreen_data()
    {
        QTest::addColumn<QList<int>>("scrollSteps"); // percentages of the range, in turn
        // Rows are made from the last to the first here, the reverse of the order in which they
        // must be read.
        QTest::newRow("read upwards from the newest") << QList<int> { 100, 80, 60, 40, 20, 0 };
        QTest::newRow("jumps back and forth") << QList<int> { 100, 0, 50, 100, 30 };
    }
    void readingAndTabOrderFollowTheScreen()
    {
        QFETCH(QList<int>, scrollSteps);
        QList<ChatMessage> history;
        for (int i = 0; i < 60; ++i)
            history.append(message(QStringLiteral("m%1").arg(i), i % 2 ? ChatRole::Assistant : ChatRole::User,
                { ChatBlock::makeText(QStringLiteral("Turn %1 with a few words.").arg(i)) }));
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        ChatMessageList* list = m_area->messageList();
        QScrollBar* bar = list->verticalScrollBar();
        for (const int step : scrollSteps) {
            // The maximum is read at each step, because the content's height can change once rows
            // are really laid out.
            bar->setValue(bar->maximum() * step / 100);
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QList<QWidget*> rows; // made rows, in message order
            for (int i = 0; i < 60; ++i) {
                if (QWidget* row = list->rowFor(QStringLiteral("m%1").arg(i)))
                    rows.append(row);
            }
            // With one or two rows the order would hardly be put to the test.
            QVERIFY(rows.size() > 2);
            // The rows share one parent, and its accessible children are what a screen reader
            // walks through.
            QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(rows.first()->parentWidget());
            QList<QWidget*> read;
            for (int i = 0; i < canvas->childCount(); ++i) {
                auto* row = qobject_cast<QWidget*>(canvas->child(i)->object());
                // Children that are not rows are skipped, so the comparison is about the order of
                // the rows alone.
                if (rows.contains(row))
                    read.append(row);
            }
            QCOMPARE(read, rows);
            // Each focus stop in a row comes with its row.
            QList<QWidget*> tabbed;
            QWidget* w = rows.first();
            do {
                // Finds the row a focus stop belongs to: the widget itself or one of its
                // ancestors. Stops outside the rows, such as other controls in the window, are
                // passed over.
                const auto row = std::find_if(rows.cbegin(), rows.cend(),
                    [w](QWidget* candidate) { return candidate->isAncestorOf(w) || candidate == w; });
                if ((w->focusPolicy() & Qt::TabFocus) && row != rows.cend()
                    && (tabbed.isEmpty() || tabbed.last() != *row))
                    tabbed.append(*row);
                // The focus chain is a ring, so following it leads back to the first row and ends
                // the loop.
                w = w->nextInFocusChain();
            } while (w != rows.first());
            QCOMPARE(tabbed, rows);
        }
    }

    // A giant answer shown whole in the conversation keeps only the parts
    // near what is seen built, at either end, and keeps its place.
    void revealedGiantAnswerKeepsFarPartsReleased()
    {
        // Each block is 10 characters long, so the text has 20,008 characters with its closing
        // words: long enough to be folded at first.
        const QString giant = QStringLiteral("```\nx\n```\n").repeated(2'000) + QStringLiteral("The end.");
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude,
            { message(QStringLiteral("u"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("Go")) }),
                message(QStringLiteral("a"), ChatRole::Assistant, { ChatBlock::makeText(giant) }) }) });
        showArea();
        ChatMessageList* list = m_area->messageList();
        auto* view = list->rowFor(QStringLiteral("a"))->findChild<ChatMarkdownView*>();
        QVERIFY(view && view->showAllButton());
        view->showAllButton()->click();
        // The rest is shown bit by bit, so the test waits for the full length, with a minute to
        // spare for slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(view->shownLength(), giant.size(), 60'000);
        QScrollBar* bar = list->verticalScrollBar();
        // The positions are worked out once, before the loop, and go to the end, the top, the
        // middle and the end again.
        for (const int value : { bar->maximum(), 0, bar->maximum() / 2, bar->maximum() }) {
            bar->setValue(value);
            // 2,000 blocks at some 90 px each: a few screens hold a few dozen.
            QTRY_VERIFY2(view->segmentViews().size() < 150, qPrintable(QString::number(view->segmentViews().size())));
        }
        // Measured at the bottom after each region was visited. Going back to the top releases
        // other parts, and the total height must not change, or the scroll position would jump.
        const int height = list->contentHeight();
        QVERIFY(height > 100'000);
        // Released parts at the end must have been made again: the last view is the closing prose
        // and not a code block.
        QTRY_VERIFY(qobject_cast<ChatTextView*>(view->segmentViews().constLast()));
        QCOMPARE(
            qobject_cast<ChatTextView*>(view->segmentViews().constLast())->toPlainText(), QStringLiteral("The end."));
        bar->setValue(0);
        QTRY_VERIFY(view->segmentViews().size() < 150);
        QCOMPARE(list->contentHeight(), height);
    }

    // A message that is only a fenced block has the block's full height,
    // sent or received, with or without a line feed after the fence; a
    // folded one shows its "Show all".
    void codeBlockOnlyMessagesHaveTheirHeight_data()
    {
        QTest::addColumn<ChatRole>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        const QString block = QStringLiteral("```bash\nls -la\n```");
        // 4,000 lines of 10 characters, enough for the view to fold it.
        const QString giant
            = QStringLiteral("```\n") + QStringLiteral("echo line\n").repeated(4'000) + QStringLiteral("```");
        QTest::newRow("answer") << ChatRole::Assistant << block << false;
        QTest::newRow("answer, line feed after") << ChatRole::Assistant << block + u'\n' << false;
        QTest::newRow("prompt") << ChatRole::User << block << false;
        QTest::newRow("prompt, line feed after") << ChatRole::User << block + u'\n' << false;
        // This one goes through send() on an empty conversation, so the row is made while the chat
        // is open instead of being loaded with it.
        QTest::newRow("prompt just sent") << ChatRole::User << block << true;
        QTest::newRow("giant answer") << ChatRole::Assistant << giant << false;
        QTest::newRow("giant prompt") << ChatRole::User << giant << false;
    }
    void codeBlockOnlyMessagesHaveTheirHeight()
    {
        QFETCH(ChatRole, role);
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QList<ChatMessage> history;
        if (!sent)
            history.append(message(QStringLiteral("m"), role, { ChatBlock::makeText(text) }));
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        QString id = QStringLiteral("m");
        if (sent) {
            QVERIFY(m_store->send(text, QStringLiteral("s")).ok());
            // The store gives a sent message its own id, so "m" does not apply here.
            id = m_store->session(QStringLiteral("s"))->messages.first().id;
        }
        QTRY_VERIFY(m_area->messageList()->rowFor(id));
        ChatMessageRow* row = m_area->messageList()->rowFor(id);
        QTRY_VERIFY(row->findChild<ChatCodeBlockView*>());
        auto* code = row->findChild<ChatCodeBlockView*>();
        auto* view = row->findChild<ChatMarkdownView*>();
        // A header, a hairline and at least one line of code.
        QTRY_VERIFY2(code->height() >= 30 + code->codeView()->fontMetrics().height(),
            qPrintable(QString::number(code->height())));
        // The heights must nest: the row holds the view and the view holds the code block. If an
        // outer one were too small, the block would be cut off.
        QVERIFY(view->height() >= code->height());
        QVERIFY(row->height() >= view->height());
        // Applies to the folded texts. The button needs its full height too, and the view must
        // have room for both the code and the button.
        if (view->showAllButton() && view->showAllButton()->isVisibleTo(view)) {
            QTRY_VERIFY(view->showAllButton()->height() >= view->showAllButton()->sizeHint().height());
            QVERIFY(view->height() >= code->height() + view->showAllButton()->height());
        }
    }

    // Every control that Tab stops on tells assistive tools what it is.
    void everyFocusStopIsNamed()
    {
        // Brings together the kinds of content that have controls: prose, a code block, a tool
        // call with output and a file change with a diff.
        const QList<ChatMessage> history {
            message(QStringLiteral("u"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("list it")) }),
            message(QStringLiteral("a"), ChatRole::Assistant,
                { ChatBlock::makeText(QStringLiteral("Here:\n```bash\nls -la\n```\nDone.")),
                    ChatBlock::makeToolCall({ QStringLiteral("t"), QStringLiteral("Bash"), QStringLiteral("ls"),
                        ToolCallStatus::Completed, QStringLiteral("a\nb"), std::nullopt }),
                    ChatBlock::makeFileChange({ QStringLiteral("a.txt"), QStringLiteral("modified"),
                        QStringLiteral("@@ -1 +1 @@\n-a\n+b") }) }),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        QStringList unnamed;
        int stops = 0;
        for (QWidget* widget : m_area->findChildren<QWidget*>()) {
            // Looks at what Tab can really reach: widgets that accept tab focus, are shown within
            // the area and are enabled.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(m_area.get()) || !widget->isEnabled())
                continue;
            ++stops;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                unnamed.append(QString::fromLatin1(widget->metaObject()->className()));
        }
        // Guards against a test that passes because it found nothing to check.
        QVERIFY(stops > 3);
        // On failure the message lists the class names of the widgets without a name.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
    }

    // Copy response is not for the mouse alone: Tab from the answer reaches
    // it, shown and named.
    void copyResponseIsReachedByKeyboard()
    {
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude,
            { message(QStringLiteral("u"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("q")) }),
                message(QStringLiteral("a"), ChatRole::Assistant,
                    { ChatBlock::makeText(QStringLiteral("The answer.")) }) }) });
        showArea();
        // Keyboard focus goes to widgets of the active window, so the area has to be made active
        // first.
        m_area->activateWindow();
        ChatMessageRow* answer = m_area->messageList()->rowFor(QStringLiteral("a"));
        auto* prose = answer->findChild<ChatTextView*>();
        QVERIFY(prose);
        prose->setFocus(Qt::TabFocusReason);
        // The button must be shown as soon as the focus is in the answer, as a hidden widget is
        // skipped by Tab.
        QTRY_VERIFY(answer->isCopyBarVisible());
        QTest::keyClick(prose, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(answer->copyButton()));
        QCOMPARE(QAccessible::queryAccessibleInterface(answer->copyButton())->text(QAccessible::Name),
            QStringLiteral("Copy response"));
        // Space presses a focused button, so copying works without the mouse from start to end.
        QTest::keyClick(answer->copyButton(), Qt::Key_Space);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("The answer."));
    }

    void rowTailsAndCopy()
    {
        // "a1" has a call between two texts, and "a2" has no blocks at all, which is the case for
        // the "no response" line.
        const QList<ChatMessage> history {
            message(QStringLiteral("u1"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("q")) }),
            message(QStringLiteral("a1"), ChatRole::Assistant,
                { ChatBlock::makeText(QStringLiteral("one")),
                    ChatBlock::makeToolCall({ QStringLiteral("t"), QStringLiteral("Bash"), QStringLiteral("ls"),
                        ToolCallStatus::Completed, std::nullopt, std::nullopt }),
                    ChatBlock::makeText(QStringLiteral("two")) }),
            message(QStringLiteral("a2"), ChatRole::System, {}),
        };
        makeArea({ conversation(QStringLiteral("s"), AgentPlatform::Claude, history) });
        showArea();
        ChatMessageRow* empty = m_area->messageList()->rowFor(QStringLiteral("a2"));
        QVERIFY(empty->showsNoResponse());
        QVERIFY(!empty->showsWorkingIndicator());
        ChatMessageRow* answer = m_area->messageList()->rowFor(QStringLiteral("a1"));
        QVERIFY(!answer->showsNoResponse());
        answer->copyButton()->click();
        // The texts are joined without a separator and the call between them is left out.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("onetwo"));
        QVERIFY(answer->isCopyBarVisible());
    }

private:
    // Builds the store and the area over the given conversations. An empty list writes no file and
    // so keeps what an earlier store saved. Reset m_area before calling this a second time in a
    // test, because it refers to the store that is replaced here.
    void makeArea(const QList<ChatSession>& sessions)
    {
        if (!sessions.isEmpty())
            QVERIFY(PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(sessions)));
        auto claude = std::make_unique<FakeBackend>(AgentPlatform::Claude);
        auto zevev = std::make_unique<FakeBackend>(AgentPlatform::Zevev);
        auto cursor = std::make_unique<FakeBackend>(AgentPlatform::Cursor);
        // Taken before the pointer is moved into the store's list, which owns the backend from
        // then on.
        m_claude = claude.get();
        ChatStore::Backends backends;
        backends.push_back(std::move(claude));
        backends.push_back(std::move(zevev));
        backends.push_back(std::move(cursor));
        m_store = std::make_unique<ChatStore>(
            *m_settings, *m_discovery, std::move(backends), ChatStore::Options { 0ms, 50ms, 80 }, nullptr);
        // The history is read before the area is made, so a test can check the state right after
        // makeArea().
        m_store->waitForHistory();
        m_area = std::make_unique<ChatMessageArea>(*m_store, m_desktop);
        // A size for tests that set none; those that test widths resize the area afterwards.
        m_area->resize(900, 700);
    }

    // Tests that check positions, visibility or focus need this. The extra pass of the event loop
    // lets the rows settle at their final size.
    void showArea()
    {
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
        QApplication::processEvents();
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_store;
    std::unique_ptr<ChatMessageArea> m_area;
    // Must outlive the area, which is built with a reference to it.
    FakeDesktop m_desktop;
    // Not owned: valid as long as the m_store that makeArea() built, and set again by each call.
    FakeBackend* m_claude = nullptr;
    QString m_bin;
};

// Widgets, fonts and the clipboard are used, so this needs a full QApplication and a platform to
// show windows on.
QTEST_MAIN(TestChatMessageArea)
#include "tst_chatmessagearea.moc"
