/*
 * Tests the chat store from outside: a test writes a history file, builds a store around fake
 * agents, then plays the agents' part and compares the chats, the saved files and what the agents
 * received. Control runs from seed() to makeStore() to sendAndStart(); events posted to the fake's
 * turn reach the chat once deliver() or a waiting check runs the event loop. The describe()
 * functions turn blocks into short strings, so expected chats are plain string lists. A restart is
 * played by calling makeStore() again over the same files and settings, so seed() has to come
 * before the first makeStore().
 */
#include "chat/agentchatbackend.h"
#include "chat/chathistoryfile.h"
#include "chat/chathistoryindex.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/chatturn.h"
#include "chat/chatturnmark.h"
#include "chat/clidiscovery.h"
#include "platform/paths.h"
#include "support/chattestsupport.h"
#include "support/privatefile.h"
#include "support/settings.h"
#include "support/zevevthreaddatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Records what the store asks of an agent; the test plays the agent's part
// through the turns it hands out.
class FakeBackend final : public AgentChatBackend {
public:
    // Holds the session by value, so it keeps the chat as it was when the agent was asked. Tests
    // rely on this to prove that the agent's copy lacks the new prompt and still has the old
    // status, while the store's own chat has already moved on.
    struct Sent {
        QString prompt;
        ChatSession session;
    };

    explicit FakeBackend(AgentPlatform platform)
        : m_platform(platform)
    {
    }
    AgentPlatform platform() const override { return m_platform; }
    std::unique_ptr<ChatTurn> send(const QString& prompt, const ChatSession& session) override
    {
        // The request is recorded before the turn exists. The hook is optional, and calling an
        // empty std::function throws, hence the check before the call.
        sent.append({ prompt, session });
        if (beforeStart)
            beforeStart();
        auto turn = std::make_unique<ChatTurn>();
        // The list takes a guarded pointer before ownership leaves with the return value. The
        // entry turns null by itself once the store destroys the turn, which is how
        // appliesTurnEvents() sees that a finished stream was released.
        turns.append(turn.get());
        return turn;
    }
    // Records the answer first and judges it afterwards, so a refused answer is in the list too.
    // Removing the id makes an accepted request answerable once: with p1 waiting, the first call
    // succeeds and logs "p1:yes", a second one logs again but fails with "not waiting".
    Status respond(const QString& approvalId, bool approve, const ChatSession&) override
    {
        responses.append(approvalId + (approve ? QStringLiteral(":yes") : QStringLiteral(":no")));
        return waiting.remove(approvalId) ? Status::success() : Status::failure(QStringLiteral("not waiting"));
    }
    // Shares its outcome with respond(), so through this path details and responses grow together,
    // one entry each per answer, refused answers included.
    Status answer(
        const QString& approvalId, bool approve, const ApprovalDetails& given, const ChatSession& session) override
    {
        details.append(given);
        return respond(approvalId, approve, session);
    }
    // Looks without removing the id, so asking beforehand leaves a later answer() able to succeed.
    // A test can therefore let the check pass, empty the waiting set, and have the delivery itself
    // fail.
    Status canAnswer(const QString& approvalId, bool, const ApprovalDetails&, const ChatSession&) const override
    {
        return waiting.contains(approvalId) ? Status::success() : Status::failure(QStringLiteral("not waiting"));
    }
    void interrupt(const ChatSession& session) override { interrupts.append(session.id); }
    // Notes the number of answers received so far next to the ended chat. Two chats that end after
    // two answers give {2, 2}; an agent ended ahead of the second answer would show a 1 and reveal
    // the wrong order.
    void end(const ChatSession& session) override
    {
        ends.append(session.id);
        answeredAtEnd.append(responses.size());
    }
    // A turn the agent starts on its own.
    QPointer<ChatTurn> startOwnTurn(const QString& sessionId, bool beforeAnswer)
    {
        // The guarded handle must be taken before the move, since the unique_ptr is null
        // afterwards. The caller plays the turn through the handle and has to allow for it
        // becoming null once the new owner destroys the turn.
        auto turn = std::make_unique<ChatTurn>();
        QPointer<ChatTurn> handle = turn.get();
        handOverOwnTurn(sessionId, std::move(turn), beforeAnswer);
        return handle;
    }

    QList<Sent> sent;
    std::function<void()> beforeStart; // runs as the agent starts
    QList<QPointer<ChatTurn>> turns;
    QStringList responses;
    QList<ApprovalDetails> details;
    QStringList interrupts;
    QStringList ends;
    QList<qsizetype> answeredAtEnd; // how many answers the agent had got as each chat ended
    // Tests fill this by hand, after the request was posted and delivered. A request that is shown
    // in the chat but missing here plays an agent that has given up on it.
    QSet<QString> waiting; // requests the agent waits for

    // What the agent runs in the background, and whether a stop ends it.
    bool stopEndsBackgroundWork() const override { return endsBackgroundOnStop; }
    // Passes the report on without touching a turn, so a test can declare background work while a
    // prompt's turn is streaming.
    void runInBackground(const QString& sessionId, const QStringList& tasks) { reportBackgroundWork(sessionId, tasks); }
    // Sends an event that belongs to no open turn, such as the report of a background call that
    // ends after its turn is complete.
    void postBetweenTurns(const QString& sessionId, const ChatEvent& event) { postDetached(sessionId, event); }
    // Off unless a test switches it on, and it must be set before the stop whose effect is being
    // tested.
    bool endsBackgroundOnStop = false;

private:
    AgentPlatform m_platform;
};

// Builds a chat on a fixed day so that comparisons and sorting don't depend on the clock. The
// minute orders chats: 20 gives 09:20, which sorts ahead of 10. The folder is the one init()
// creates, because a prompt to a chat whose folder is gone is refused.
ChatSession conversation(const QString& id, AgentPlatform platform = AgentPlatform::Claude,
    ChatSessionStatus status = ChatSessionStatus::Idle, int minute = 0)
{
    ChatSession session;
    session.id = id;
    session.platform = platform;
    session.projectURL = QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project/"));
    session.status = status;
    session.startedAt = QDateTime(QDate(2026, 1, 1), QTime(9, minute), Qt::UTC);
    return session;
}

// Turns a block into one comparable string of its kind, its id or path where it has one, and its
// state. An absent tool result adds nothing, while a present but empty one leaves a closing colon:
// "tool:t1:running" against "tool:t2:completed:". Tests depend on that difference to tell a kept
// result from one replaced by nothing.
QString describe(const ChatBlock& block)
{
    switch (block.kind()) {
    case ChatBlock::Kind::ToolCall: {
        const ToolCall& call = *block.toolCall();
        return QStringLiteral("tool:") + call.id + QLatin1Char(':') + ToolCallStatuses::rawValue(call.status)
            + (call.result ? QLatin1Char(':') + *call.result : QString());
    }
    case ChatBlock::Kind::PermissionRequest: {
        const PermissionRequest& request = *block.permissionRequest();
        // The order of the checks decides what is shown when several states hold at once: a failed
        // delivery wins over the user's response, a response over withdrawal, withdrawal over
        // expiry. A lone dash means the request is still open.
        return QStringLiteral("permission:") + request.id + QLatin1Char(':')
            + (request.undelivered() ? QStringLiteral("not delivered")
                    : request.response
                    ? ApprovalResponses::rawValue(*request.response)
                    : (request.withdrawn ? QStringLiteral("withdrawn")
                                         : (request.expired ? QStringLiteral("expired") : QStringLiteral("-"))));
    }
    case ChatBlock::Kind::FileChange: {
        // The status and diff where the kind of change is not the usual one.
        const FileChange& change = *block.fileChange();
        // The plain case stays short: a modified file without a diff is "file:a.cpp". A different
        // status or a diff adds the status, and the diff follows it, as in
        // "file:a.cpp:deleted:-a".
        QString text = QStringLiteral("file:") + change.path;
        if (change.status != QLatin1String("modified") || change.diff)
            text += QLatin1Char(':') + change.status;
        return change.diff ? text + QLatin1Char(':') + *change.diff : text;
    }
    case ChatBlock::Kind::Text:
        return QStringLiteral("text:") + block.string();
    case ChatBlock::Kind::Thinking:
        return QStringLiteral("thinking:") + block.string();
    case ChatBlock::Kind::Error:
        return QStringLiteral("error:") + block.string();
    case ChatBlock::Kind::Activity:
        // Turn marks are stored as activity blocks, so they have to be recognized before the
        // general activity text. A mark of a kind other than Stopped reads as interrupted; a block
        // that is no mark falls through to its joined actions.
        if (const auto mark = ChatTurnMark::of(block))
            return *mark == ChatTurnMark::Kind::Stopped ? QStringLiteral("mark:stopped")
                                                        : QStringLiteral("mark:interrupted");
        return QStringLiteral("activity:") + block.activity()->actions.join(u'|');
    // Kinds the tests don't spell out share one word, so an unexpected block still shows up as a
    // mismatch in the compared list instead of vanishing.
    default:
        return QStringLiteral("other");
    }
}

// Keeps one string per block in block order, so a comparison also checks the number and the places
// of the blocks. A message without blocks gives an empty list, which is what a fresh answer looks
// like.
QStringList describe(const ChatMessage& message)
{
    QStringList blocks;
    for (const ChatBlock& block : message.blocks)
        blocks.append(describe(block));
    return blocks;
}

// The missing result is the default and differs from an empty one. The command is "make", unlike
// the one in request(), so a call built here does not look like the command that a request from
// request() asks about.
ToolCall tool(const char* id, ToolCallStatus status, std::optional<QString> result = std::nullopt)
{
    return { QString::fromLatin1(id), QStringLiteral("Bash"), QStringLiteral("make"), status, std::move(result),
        ChatToolKind::Terminal };
}

// Asks about "rm -rf build" and names no call of its own. turnEndExpiresOpenRequests() gives its
// call u1 this same command under another id, and u1 is the call expected to read as held back,
// while the "make" calls beside it are not.
PermissionRequest request(const char* id)
{
    return { QString::fromLatin1(id), QStringLiteral("Bash"), QStringLiteral("rm -rf build"), std::nullopt };
}

// Runs the queued events, then the deferred deletions separately, because processEvents() does not
// carry out deleteLater() when no event loop is running. It takes three rounds since handling one
// event may queue another, or schedule a deletion that has to follow.
void deliver()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so a row starts with an empty temporary
// home, fresh settings and no store. Tests may therefore damage files or delete folders freely,
// and a row cannot lean on what an earlier one left behind.
class TestChatStore final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Prepares what a store needs but builds none, so a test can still seed files, change settings
    // or swap the program search first.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        // Both variables must point into the temporary folder before the first use of
        // Paths::home() below. Otherwise the tests would work on the home folder and chat history
        // of the person running them.
        qputenv("HOME", QFile::encodeName(m_root->path() + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->path() + QStringLiteral("/data")));
        QDir().mkpath(Paths::home() + QStringLiteral("/project"));
        m_settings = std::make_unique<Settings>(m_root->path() + QStringLiteral("/settings.ini"), nullptr);
        // Claude and Zevev are installed; Cursor's program is not.
        const QString bin = m_root->path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QVERIFY(ChatTestSupport::writeExecutable(bin + QStringLiteral("/claude")));
        QVERIFY(ChatTestSupport::writeExecutable(bin + QStringLiteral("/zevev")));
        m_discovery = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { { bin }, {}, 10s }, nullptr);
        m_discovery->discover();
        // Waits until the search is over, so that in most tests a prompt is accepted or refused on
        // known facts. sendWaitsForDiscovery() replaces this object to get the opposite situation.
        QTRY_VERIFY(m_discovery->isFinished());
    }
    void cleanup()
    {
        // The store goes first because it was built on references to the settings and the program
        // search. The temporary folder goes last, since its destructor deletes the files that the
        // others may still write to.
        m_store.reset();
        m_discovery.reset();
        m_settings.reset();
        m_root.reset();
    }

    // A turn cannot survive a restart, so chats saved as streaming or awaiting approval come back
    // idle, while Error and Ended are kept. The remembered chat "gone" does not exist, so the
    // first chat is selected instead and that choice is written back to the settings.
    void startsFromTheSavedFile()
    {
        QList<ChatSession> saved { conversation(
                                       QStringLiteral("a"), AgentPlatform::Claude, ChatSessionStatus::Streaming),
            conversation(QStringLiteral("b"), AgentPlatform::Claude, ChatSessionStatus::AwaitingApproval),
            conversation(QStringLiteral("c"), AgentPlatform::Claude, ChatSessionStatus::Error),
            conversation(QStringLiteral("d"), AgentPlatform::Claude, ChatSessionStatus::Ended) };
        seed(saved);
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("gone"));
        makeStore();
        QCOMPARE(statuses(),
            (QList { ChatSessionStatus::Idle, ChatSessionStatus::Idle, ChatSessionStatus::Error,
                ChatSessionStatus::Ended }));
        QCOMPARE(m_store->activeSessionID(), QStringLiteral("a"));
        QCOMPARE(m_settings->stringValue(ChatStore::activeSessionKey), QStringLiteral("a"));
        QVERIFY(m_store->availability().value(AgentPlatform::Claude).path);
        QVERIFY(!m_store->availability().value(AgentPlatform::Cursor).path);

        // The counterpart to the missing id: a remembered chat that exists is selected although it
        // is not the first in the list.
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("c"));
        makeStore();
        QCOMPARE(m_store->activeSessionID(), QStringLiteral("c"));
    }

    // The saved conversations are read behind the window: the store is
    // usable at once, a conversation started meanwhile stays first, and the
    // file keeps every conversation it held.
    void historyIsReadBehindTheWindow_data()
    {
        QTest::addColumn<bool>("startMeanwhile");
        QTest::addColumn<QStringList>("order"); // "new": the one started meanwhile
        QTest::addColumn<QString>("selected");
        QTest::newRow("nothing started meanwhile")
            << false << QStringList { QStringLiteral("A"), QStringLiteral("B") } << QStringLiteral("B");
        QTest::newRow("a chat started meanwhile")
            << true << QStringList { QStringLiteral("new"), QStringLiteral("A"), QStringLiteral("B") }
            << QStringLiteral("new");
    }
    // Builds the store without waiting for its history, then checks the list, the selection and
    // the file separately. The chat started meanwhile must win the selection over the remembered
    // "B", and the late merge must not push it down or drop the saved chats from the file.
    void historyIsReadBehindTheWindow()
    {
        QFETCH(bool, startMeanwhile);
        QFETCH(QStringList, order);
        QFETCH(QString, selected);
        seed({ conversation(QStringLiteral("A")), conversation(QStringLiteral("B")) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("B"));
        makeStore({ 0ms, 50ms, 80 }, History::BeingRead);
        // The event loop has not run since the store was built, so this checks the moment before
        // the saved chats arrive. It also shows that the chat below is started into an empty list.
        QVERIFY(m_store->sessions().isEmpty());
        QString started;
        if (startMeanwhile)
            started = m_store->startSession(AgentPlatform::Claude,
                QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project/")), ChatMode::Agent);
        // Swaps the placeholder for the real id, which is known only now. In the row without a new
        // chat the word does not occur in the list, so the empty replacement changes nothing.
        order.replaceInStrings(QStringLiteral("new"), started);
        const auto ids = [](const QList<ChatSession>& sessions) {
            QStringList list;
            for (const ChatSession& session : sessions)
                list.append(session.id);
            return list;
        };
        QTRY_COMPARE(ids(m_store->sessions()), order);
        QCOMPARE(m_store->activeSessionID().value_or(QString()), selected == u"new" ? started : selected);
        const auto saved = [&ids] { return ids(ChatSessionPersistence::readAll()); };
        // The saved order is polled from the file, because writing happens after the list in
        // memory is already right.
        QTRY_COMPARE(saved(), order);
    }

    // The situation is a keyword that refusedSends() turns into a setup, and the reason is the
    // full text the user gets. Changing a message in the store therefore means changing it here as
    // well.
    void refusedSends_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown conversation")
            << QStringLiteral("unknown") << QStringLiteral("This chat no longer exists.");
        QTest::newRow("streaming") << QStringLiteral(
            "streaming") << QStringLiteral("Claude is still working on this chat. Wait for it or stop it first.");
        QTest::newRow("awaiting approval") << QStringLiteral(
            "awaiting") << QStringLiteral("Claude is still working on this chat. Wait for it or stop it first.");
        QTest::newRow("program not found") << QStringLiteral(
            "cursor") << QStringLiteral("Cursor CLI isn\u2019t available. Install it or choose another provider.");
        QTest::newRow("transcript loading")
            << QStringLiteral("hydrating") << QStringLiteral("This chat\u2019s history is still loading.");
        QTest::newRow("folder gone") << QStringLiteral("folder gone")
                                     << QStringLiteral("This chat\u2019s folder is gone: %1/home/project. Start a "
                                                       "new chat in another folder.");
    }
    // Brings the chat into a state that takes no prompt, sends one, and checks that the refusal
    // leaves no trace: no agent was asked and the saved chat is unchanged.
    void refusedSends()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        // The reason holds a placeholder because the data function runs before init() creates the
        // temporary folder. Rows without the placeholder pass through unchanged.
        reason.replace(QStringLiteral("%1"), m_root->path());
        ChatSession target = conversation(QStringLiteral("s"));
        // The folder has to vanish before the send, since that is when its absence is reported.
        // The removal is checked, as a folder left in place would let the prompt through.
        if (situation == QLatin1String("folder gone"))
            QVERIFY(QDir(Paths::home() + QStringLiteral("/project")).removeRecursively());
        if (situation == QLatin1String("streaming"))
            target.status = ChatSessionStatus::Streaming;
        if (situation == QLatin1String("cursor"))
            target.platform = AgentPlatform::Cursor;
        if (situation == QLatin1String("hydrating")) {
            target.platform = AgentPlatform::Zevev;
            target.historySource = ChatHistorySource::Zevev;
            // The transcript is named but not written. The row needs just the time between
            // selecting the chat and the end of the reading, during which a prompt must be
            // refused.
            target.historyTranscriptURL = QUrl::fromLocalFile(Paths::home() + QStringLiteral("/rollout.jsonl"));
        }
        seed({ target });
        makeStore();
        deliver();
        const QString id = situation == QLatin1String("unknown") ? QStringLiteral("other") : QStringLiteral("s");
        if (situation == QLatin1String("streaming") || situation == QLatin1String("awaiting")) {
            sendAndStart(QStringLiteral("first"), id); // loading resets saved turns, so make a live one
            if (situation == QLatin1String("awaiting")) {
                m_claude->turns.last()->post(ChatEvent::permission(request("p")));
                deliver();
                QCOMPARE(m_store->session(id)->status, ChatSessionStatus::AwaitingApproval);
            }
        }
        // Selecting the chat starts the reading, and the id must be listed at once, before the
        // event loop runs. Running events between this check and the send could let the reading
        // finish and remove the reason for the refusal.
        if (situation == QLatin1String("hydrating")) {
            m_store->selectSession(id);
            QVERIFY(m_store->hydratingHistorySessionIDs().contains(id));
        }
        // A copy, not a reference: comparing the store's chat with a reference to itself would
        // succeed whatever the send did. For the unknown id it is still chat "s" that is compared,
        // to show that the bystander was not touched.
        const ChatSession before
            = m_store->session(QStringLiteral("s")) ? *m_store->session(QStringLiteral("s")) : ChatSession {};
        // Adds up the three agents, so a prompt that went to the wrong one counts too. The total
        // is not zero in the busy rows, where a first prompt was sent on purpose.
        const qsizetype sent = m_claude->sent.size() + m_zevev->sent.size() + m_cursor->sent.size();
        const Status status = m_store->send(QStringLiteral("hello"), id);
        QVERIFY(!status.ok());
        QCOMPARE(status.error(), reason);
        QCOMPARE(m_claude->sent.size() + m_zevev->sent.size() + m_cursor->sent.size(), sent);
        QCOMPARE(*m_store->session(QStringLiteral("s")), before);
    }

    // A prompt sent while the programs are still looked for waits for the
    // answer instead of being dropped.
    void sendWaitsForDiscovery_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<ChatSessionStatus>("status");
        QTest::newRow("program found") << AgentPlatform::Claude << false << QStringList {}
                                       << ChatSessionStatus::Streaming;
        QTest::newRow("program missing")
            << AgentPlatform::Cursor << false
            << QStringList { QStringLiteral(
                   "error:Cursor CLI isn\u2019t available. Install it or choose another provider.") }
            << ChatSessionStatus::Error;
        QTest::newRow("stopped while waiting")
            << AgentPlatform::Claude << true << QStringList { QStringLiteral("mark:stopped") }
            << ChatSessionStatus::Idle;
    }
    // Sends before the programs are known, checks the waiting state, then lets the search end.
    // With Claude found, the prompt goes out; with Cursor missing, the answer becomes an error;
    // after a stop, the answer holds just the mark and the agent is not started.
    void sendWaitsForDiscovery()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(bool, interrupt);
        QFETCH(QStringList, answer);
        QFETCH(ChatSessionStatus, status);
        seed({ conversation(QStringLiteral("s"), platform) });
        // Replaces the finished search from init() before a store refers to it. It looks in the
        // same folder, so it will find Claude but not Cursor. Unlike in init(), discover() is not
        // called here, so the store starts out with no known programs.
        m_discovery = std::make_unique<CLIDiscovery>(
            CLIDiscovery::Options { { m_root->path() + QStringLiteral("/bin") }, {}, 10s }, nullptr);
        makeStore();
        QVERIFY(m_store->isDiscoveringPrograms());

        const Status accepted = m_store->send(QStringLiteral("early"), QStringLiteral("s"));
        QVERIFY2(accepted.ok(), qPrintable(accepted.error()));
        QVERIFY(m_store->isWaitingForDiscovery(QStringLiteral("s")));
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Streaming);
        // The prompt and its still empty answer are both in the chat while it waits, so the user
        // sees the prompt at once. The count must still be two after the search, which rules out a
        // second copy when the prompt is finally sent.
        QCOMPARE(m_store->session(QStringLiteral("s"))->messages.size(), 2);
        // The waiting prompt already counts as a running turn, so another one is refused rather
        // than queued.
        QCOMPARE(m_store->send(QStringLiteral("twice"), QStringLiteral("s")).ok(), false);
        if (interrupt)
            m_store->interrupt(QStringLiteral("s"));

        QTRY_VERIFY(!m_store->isDiscoveringPrograms());
        deliver();
        QVERIFY(!m_store->isWaitingForDiscovery(QStringLiteral("s")));
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QCOMPARE(session.status, status);
        QCOMPARE(session.messages.size(), 2);
        QCOMPARE(describe(session.messages.first()), QStringList { QStringLiteral("text:early") });
        QCOMPARE(describe(session.messages.last()), answer);
        FakeBackend* agent = platform == AgentPlatform::Claude ? m_claude : m_cursor;
        // Only the row that ends up streaming may reach the agent. For the other two the expected
        // count is zero, and deliver() has already given a stray start the chance to show itself.
        QTRY_COMPARE(agent->sent.size(), status == ChatSessionStatus::Streaming ? 1 : 0);
        if (status == ChatSessionStatus::Streaming) {
            QCOMPARE(agent->sent.first().prompt, QStringLiteral("early"));
            // The agent gets the conversation as it was before the prompt.
            QVERIFY(agent->sent.first().session.messages.isEmpty());
            agent->turns.last()->post(ChatEvent::textDelta(QStringLiteral("hi")));
            agent->turns.last()->finish();
            deliver();
            QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()),
                QStringList { QStringLiteral("text:hi") });
            QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
        }
    }

    // Checks the real backends rather than the fakes, because whether approvals are offered is a
    // property of each agent. The program search is declared first and so outlives the backends
    // that were built from it.
    void approvalsDependOnTheAgent()
    {
        CLIDiscovery discovery(CLIDiscovery::Options {}, nullptr);
        const ChatStore::Backends backends = ChatStore::standardBackends(discovery);
        QHash<AgentPlatform, bool> supports;
        for (const auto& backend : backends)
            supports.insert(backend->platform(), backend->supportsApprovals());
        QCOMPARE(supports.value(AgentPlatform::Claude), true);
        QCOMPARE(supports.value(AgentPlatform::Zevev), false);
        QCOMPARE(supports.value(AgentPlatform::Cursor), false);
    }

    // Follows one prompt into the chat and to the agent. The text is kept to the letter, with its
    // leading blanks and line end, and an earlier failure does not prevent a new turn.
    void sendStartsATurn()
    {
        ChatSession saved = conversation(QStringLiteral("s"));
        saved.status = ChatSessionStatus::Error;
        saved.lastError = QStringLiteral("earlier");
        seed({ saved });
        makeStore();
        sendAndStart(QStringLiteral("  do it\n"), QStringLiteral("s"));
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QCOMPARE(session.status, ChatSessionStatus::Streaming);
        QVERIFY(m_store->isSending(QStringLiteral("s")));
        QCOMPARE(session.messages.size(), 2);
        QCOMPARE(session.messages.at(0).role, ChatRole::User);
        QCOMPARE(describe(session.messages.at(0)), QStringList { QStringLiteral("text:  do it\n") });
        QCOMPARE(session.messages.at(0).platform, AgentPlatform::Claude);
        QCOMPARE(session.messages.at(1).role, ChatRole::Assistant);
        QVERIFY(session.messages.at(1).blocks.isEmpty());
        QVERIFY(session.messages.at(0).id != session.messages.at(1).id);
        // A message id has 36 characters, the length of a hyphenated UUID without braces: 32
        // digits and 4 hyphens. The next check demands upper case by comparing the id with its own
        // upper-case form.
        QCOMPARE(session.messages.at(1).id.size(), 36);
        QCOMPARE(session.messages.at(1).id, session.messages.at(1).id.toUpper());

        QCOMPARE(m_claude->sent.size(), 1);
        QCOMPARE(m_claude->sent.first().prompt, QStringLiteral("  do it\n"));
        QVERIFY(m_claude->sent.first().session.messages.isEmpty());
        // The agent's copy still has the Error status although the chat is already streaming. That
        // proves the copy was taken before the store changed the chat for the new turn.
        QCOMPARE(m_claude->sent.first().session.status, ChatSessionStatus::Error);
    }

    // Each row lists the events of one turn, the blocks they must leave and the state after the
    // stream has ended. The state while the stream is open is not a column; the test derives it
    // from the events.
    void appliesTurnEvents_data()
    {
        QTest::addColumn<QList<ChatEvent>>("events");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<ChatSessionStatus>("status"); // after the stream ended
        QTest::addColumn<QString>("lastError");

        const auto text = [](const char* t) { return ChatEvent::textDelta(QString::fromUtf8(t)); };
        const auto idle = ChatSessionStatus::Idle;
        QTest::newRow("text pieces join")
            << QList { text("a"), text("b") } << QStringList { QStringLiteral("text:ab") } << idle << QString();
        QTest::newRow("a tool call splits the text")
            << QList { text("a"), ChatEvent::toolCallStart(tool("t1", ToolCallStatus::Running)), text("b") }
            << QStringList { QStringLiteral("text:a"), QStringLiteral("tool:t1:running"), QStringLiteral("text:b") }
            << idle << QString();
        QTest::newRow("thinking between texts")
            << QList { text("a"), ChatEvent::thinkingDelta(QStringLiteral("hm")),
                   ChatEvent::thinkingDelta(QStringLiteral("m")), text("b") }
            << QStringList { QStringLiteral("text:a"), QStringLiteral("thinking:hmm"), QStringLiteral("text:b") }
            << idle << QString();
        // The third event carries the whole text along with the part it replaces. The pieces have
        // joined to "You said: hi", which matches that part, so the answer becomes "You said: hi!"
        // instead of showing the text twice.
        QTest::newRow("restated text replaces its pieces")
            << QList { text("You said: "), text("hi"),
                   ChatEvent::textDelta(QStringLiteral("You said: hi!"), QStringLiteral("You said: hi")) }
            << QStringList { QStringLiteral("text:You said: hi!") } << idle << QString();
        // The second start has a known id and therefore updates the existing block. The call stays
        // above the text that came after its first report, and takes the new status and result.
        QTest::newRow("same tool call twice stays in place")
            << QList { ChatEvent::toolCallStart(tool("t1", ToolCallStatus::Running)), text("x"),
                   ChatEvent::toolCallStart(tool("t1", ToolCallStatus::Completed, QStringLiteral("done"))) }
            << QStringList { QStringLiteral("tool:t1:completed:done"), QStringLiteral("text:x") } << idle << QString();
        // An update without a result keeps what was there, so t1 still says "partial". An update
        // with an empty result counts as a result and replaces it, so t2 ends with nothing after
        // its colon.
        QTest::newRow("updates keep or replace the result")
            << QList { ChatEvent::toolCallStart(tool("t1", ToolCallStatus::Running, QStringLiteral("partial"))),
                   ChatEvent::toolCallStart(tool("t2", ToolCallStatus::Running, QStringLiteral("partial"))),
                   ChatEvent::toolCallUpdate(QStringLiteral("t1"), ToolCallStatus::Failed, std::nullopt),
                   ChatEvent::toolCallUpdate(QStringLiteral("t2"), ToolCallStatus::Completed, QString()) }
            << QStringList { QStringLiteral("tool:t1:failed:partial"), QStringLiteral("tool:t2:completed:") } << idle
            << QString();
        // The agent's word that the turn is complete settles calls that had been let go: running
        // and approved ones become completed. A pending call was never released and a denied one
        // did not run, so both keep their status.
        QTest::newRow("turn completion settles running and approved calls")
            << QList { ChatEvent::toolCallStart(tool("r", ToolCallStatus::Running)),
                   ChatEvent::toolCallStart(tool("a", ToolCallStatus::Approved)),
                   ChatEvent::toolCallStart(tool("p", ToolCallStatus::Pending)),
                   ChatEvent::toolCallStart(tool("d", ToolCallStatus::Denied)), ChatEvent::turnComplete() }
            << QStringList { QStringLiteral("tool:r:completed"), QStringLiteral("tool:a:completed"),
                   QStringLiteral("tool:p:pending"), QStringLiteral("tool:d:denied") }
            << idle << QString();
        // The same request reported twice makes one card. As nobody answers it, the end of the
        // stream turns the card to expired and the chat to idle.
        QTest::newRow("unanswered request ends idle and expired")
            << QList { ChatEvent::permission(request("p1")), ChatEvent::permission(request("p1")) }
            << QStringList { QStringLiteral("permission:p1:expired") } << idle << QString();
        // The completion that follows an error must not clear it, or the user would see a normal
        // end. Both the status and the error text stay.
        QTest::newRow("error stays after the end")
            << QList { text("a"), ChatEvent::error(QStringLiteral("boom")), ChatEvent::turnComplete() }
            << QStringList { QStringLiteral("text:a"), QStringLiteral("error:boom") } << ChatSessionStatus::Error
            << QStringLiteral("boom");
        // These changes carry no item id, so nothing says that they are the same one. Two edits of
        // one file are kept as two blocks.
        QTest::newRow("file changes are not merged")
            << QList { ChatEvent::fileChanged({ QStringLiteral("a.cpp"), QStringLiteral("modified"), std::nullopt }),
                   ChatEvent::fileChanged({ QStringLiteral("a.cpp"), QStringLiteral("modified"), std::nullopt }) }
            << QStringList { QStringLiteral("file:a.cpp"), QStringLiteral("file:a.cpp") } << idle << QString();
        // Reported when it starts and again when it is made: one block, the
        // latest word in its place.
        QTest::newRow("one item's file change is one block")
            << QList { ChatEvent::fileChanged(
                           { QStringLiteral("a.cpp"), QStringLiteral("modified"), std::nullopt }, QStringLiteral("i1")),
                   ChatEvent::fileChanged(
                       { QStringLiteral("b.cpp"), QStringLiteral("created"), std::nullopt }, QStringLiteral("i1")),
                   text("x"),
                   ChatEvent::fileChanged({ QStringLiteral("a.cpp"), QStringLiteral("deleted"), QStringLiteral("-a") },
                       QStringLiteral("i1")),
                   ChatEvent::fileChanged(
                       { QStringLiteral("a.cpp"), QStringLiteral("modified"), std::nullopt }, QStringLiteral("i2")) }
            << QStringList { QStringLiteral("file:a.cpp:deleted:-a"), QStringLiteral("file:b.cpp:created"),
                   QStringLiteral("text:x"), QStringLiteral("file:a.cpp") }
            << idle << QString();
        // Narration the agent streamed as reasoning becomes answer text in
        // its place; blocks of one kind are paragraphs apart.
        QTest::newRow("blocks of one kind are paragraphs")
            << QList { ChatEvent::thinkingDelta(QStringLiteral("plan"), {}, true),
                   ChatEvent::thinkingDelta(QStringLiteral("more"), {}, true),
                   ChatEvent::thinkingDelta(QStringLiteral(" plan"), {}, false), text("a"),
                   ChatEvent::textDelta(QStringLiteral("b"), {}, true) }
            << QStringList { QStringLiteral("thinking:plan\n\nmore plan"), QStringLiteral("text:a\n\nb") } << idle
            << QString();
        // A narration moves out of the reasoning into the answer. NARR1 and NARR2 were streamed as
        // reasoning and are taken out of it, leaving "plan"; NARR3 comes with an empty second
        // argument and is simply added. The three join into one text with blank lines between
        // them.
        QTest::newRow("narration streamed as reasoning turns into text")
            << QList { ChatEvent::thinkingDelta(QStringLiteral("plan"), {}, true),
                   ChatEvent::thinkingDelta(QStringLiteral("NARR1"), {}, true),
                   ChatEvent::narration(QStringLiteral("NARR1"), QStringLiteral("NARR1")),
                   ChatEvent::thinkingDelta(QStringLiteral("NARR2"), {}, true),
                   ChatEvent::narration(QStringLiteral("NARR2"), QStringLiteral("NARR2")),
                   ChatEvent::narration(QStringLiteral("NARR3"), QString()) }
            << QStringList { QStringLiteral("thinking:plan"), QStringLiteral("text:NARR1\n\nNARR2\n\nNARR3") } << idle
            << QString();
    }
    // Posts a row's events in one go and looks at the chat twice, before and after the stream
    // ends. The first look shows that the completion event alone leaves the chat streaming; it is
    // finish() that makes it idle.
    void appliesTurnEvents()
    {
        QFETCH(QList<ChatEvent>, events);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        for (const ChatEvent& event : events)
            turn->post(event);
        deliver();
        // The expected state of the open turn comes from the events themselves: an error outranks
        // a request, a request means waiting for the user, and otherwise the chat is streaming.
        const bool asked = std::any_of(events.cbegin(), events.cend(),
            [](const ChatEvent& e) { return e.kind == ChatEvent::Kind::PermissionRequest; });
        const bool failed = std::any_of(
            events.cbegin(), events.cend(), [](const ChatEvent& e) { return e.kind == ChatEvent::Kind::Error; });
        QCOMPARE(m_store->session(QStringLiteral("s"))->status,
            failed ? ChatSessionStatus::Error
                   : (asked ? ChatSessionStatus::AwaitingApproval : ChatSessionStatus::Streaming));
        turn->finish();
        deliver();
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QTEST(describe(session.messages.last()), "blocks");
        QTEST(session.status, "status");
        QTEST(session.lastError.value_or(QString()), "lastError");
        QVERIFY(m_claude->turns.last().isNull()); // the finished stream is released
    }

    // Some events concern the whole chat and not the answer being written. The call t1 belongs to
    // the first answer, message 1, and its late result arrives through the second turn; it has to
    // be found by its id in the earlier message instead of adding a block to the new one.
    void conversationWideEvents()
    {
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("one"), QStringLiteral("s"));
        m_claude->turns.last()->post(ChatEvent::toolCallStart(tool("t1", ToolCallStatus::Running)));
        m_claude->turns.last()->finish();
        deliver();
        sendAndStart(QStringLiteral("two"), QStringLiteral("s"));
        m_claude->turns.last()->post(ChatEvent::sessionReady(QStringLiteral("agent-7")));
        m_claude->turns.last()->post(
            ChatEvent::toolCallUpdate(QStringLiteral("t1"), ToolCallStatus::Completed, QStringLiteral("late")));
        deliver();
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QCOMPARE(describe(session.messages.at(1)), QStringList { QStringLiteral("tool:t1:completed:late") });
        QCOMPARE(session.providerSessionId, QStringLiteral("agent-7"));
    }

    // The columns separate the user's side (which id, yes or no) from the agent's (does it still
    // wait, is the turn over). The last column says whether the answer may reach the agent at all.
    void respond_data()
    {
        QTest::addColumn<QString>("answer"); // id the user answers
        QTest::addColumn<bool>("approve");
        QTest::addColumn<bool>("agentWaits");
        QTest::addColumn<bool>("turnEnded");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<ChatSessionStatus>("status");
        QTest::addColumn<bool>("agentAsked");

        // What the answer looks like when nothing was accepted. Two rows share it: an unknown id
        // and an agent that no longer waits must both leave the card open.
        const QStringList open { QStringLiteral("tool:p1:pending"), QStringLiteral("permission:p1:-") };
        const auto waiting = ChatSessionStatus::AwaitingApproval;
        QTest::newRow("approve") << QStringLiteral("p1") << true << true << false
                                 << QStringList { QStringLiteral("tool:p1:approved"),
                                        QStringLiteral("permission:p1:approved") }
                                 << ChatSessionStatus::Streaming << true;
        // A denial marks both the call and the card, but in this row the chat keeps waiting,
        // whereas an approval puts it back to streaming at once.
        QTest::newRow("deny") << QStringLiteral("p1") << false << true << false
                              << QStringList { QStringLiteral("tool:p1:denied"),
                                     QStringLiteral("permission:p1:denied") }
                              << waiting << true;
        QTest::newRow("unknown request") << QStringLiteral("nope") << true << true << false << open << waiting << false;
        // Nothing is written to an agent that no longer waits.
        QTest::newRow("agent no longer waiting")
            << QStringLiteral("p1") << true << false << false << open << waiting << false;
        // The agent would still take the answer here, so the refusal must come from the card
        // having expired with its turn.
        QTest::newRow("turn already over")
            << QStringLiteral("p1") << true << true << true
            << QStringList { QStringLiteral("tool:p1:pending"), QStringLiteral("permission:p1:expired") }
            << ChatSessionStatus::Idle << false;
    }
    // Gives one answer to a pending call and its request, checks the chat directly after it, then
    // waits for the save before looking at what the agent got. A second, opposite answer follows
    // at the end.
    void respond()
    {
        QFETCH(QString, answer);
        QFETCH(bool, approve);
        QFETCH(bool, agentWaits);
        QFETCH(bool, turnEnded);
        QFETCH(bool, agentAsked);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        m_claude->turns.last()->post(ChatEvent::toolCallStart(tool("p1", ToolCallStatus::Pending)));
        m_claude->turns.last()->post(ChatEvent::permission(request("p1")));
        if (turnEnded)
            m_claude->turns.last()->finish();
        deliver();
        if (agentWaits)
            m_claude->waiting.insert(QStringLiteral("p1"));
        // The blocks and the status are compared without running the event loop, so the answer has
        // to show in the chat immediately, before it is saved or delivered.
        m_store->respond(answer, approve, QStringLiteral("s"));
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QTEST(describe(session.messages.last()), "blocks");
        QTEST(session.status, "status");
        // The answer goes to the agent once it is on disk.
        QTRY_VERIFY(!m_store->hasPendingSave());
        QTRY_COMPARE(!m_claude->responses.isEmpty(), agentAsked);

        // An answered request cannot be answered again.
        const ChatSession after = session;
        // Makes the agent willing again, so that a refusal of the second answer can come only from
        // the store's own record of the first. Rows in which no answer was recorded have nothing
        // to repeat and leave here.
        m_claude->waiting.insert(QStringLiteral("p1"));
        if (!after.messages.last().blocks.last().permissionRequest()->response)
            return;
        // Tries the opposite decision, because repeating the same one could be accepted without a
        // visible difference. The chat must equal the copy taken before.
        m_store->respond(answer, !approve, QStringLiteral("s"));
        QCOMPARE(*m_store->session(QStringLiteral("s")), after);
    }

    // An agent that stops waiting while the answer is being written never
    // gets it: the card then says so and its call did not run.
    void answerTheAgentNoLongerTakes()
    {
        // The answer is accepted while the agent waits, and the waiting set is emptied before the
        // event loop gets to write and deliver it. The chat first reads as approved; once the
        // delivery fails, the call goes back to pending and the card says it was not delivered.
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        m_claude->turns.last()->post(ChatEvent::toolCallStart(tool("p1", ToolCallStatus::Pending)));
        m_claude->turns.last()->post(ChatEvent::permission(request("p1")));
        deliver();
        m_claude->waiting.insert(QStringLiteral("p1"));
        m_store->respond(QStringLiteral("p1"), true, QStringLiteral("s"));
        QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()),
            (QStringList { QStringLiteral("tool:p1:approved"), QStringLiteral("permission:p1:approved") }));
        m_claude->waiting.clear();
        QTRY_COMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()),
            (QStringList { QStringLiteral("tool:p1:pending"), QStringLiteral("permission:p1:not delivered") }));
    }

    // The user's answers and edited plan reach the agent with the approval,
    // and the request keeps them once the agent took them; a denial keeps
    // none.
    void answersGoWithTheApproval_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approved") << true;
        QTest::newRow("denied") << false;
    }
    // Sends one request with a question and one with a plan, answers both, and compares what the
    // agent received with what the chat keeps. The two differ for a denial, so both sides are
    // checked.
    void answersGoWithTheApproval()
    {
        QFETCH(bool, approve);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        PermissionRequest asked = request("p1");
        asked.questions = { { QStringLiteral("Which?"), QString(), { { QStringLiteral("A"), QString() } } } };
        PermissionRequest plan = request("p2");
        plan.plan = QStringLiteral("# Plan");
        m_claude->turns.last()->post(ChatEvent::permission(asked));
        m_claude->turns.last()->post(ChatEvent::permission(plan));
        deliver();
        m_claude->waiting = { QStringLiteral("p1"), QStringLiteral("p2") };
        m_store->respond(QStringLiteral("p1"), approve, QStringLiteral("s"), { { QStringLiteral("A, typed") }, {} });
        m_store->respond(
            QStringLiteral("p2"), approve, QStringLiteral("s"), { {}, QStringLiteral("# Plan\n2. Edited") });
        // The agent is handed the details with a denial as well as with an approval, so these
        // checks hold for both rows. Waiting for two entries also makes sure that the chat's
        // record below is read after both deliveries.
        QTRY_COMPARE(m_claude->details.size(), 2);
        QCOMPARE(m_claude->details.at(0).answers, QStringList { QStringLiteral("A, typed") });
        QCOMPARE(m_claude->details.at(1).plan, std::optional(QStringLiteral("# Plan\n2. Edited")));
        const QList<ChatBlock>& blocks = m_store->session(QStringLiteral("s"))->messages.last().blocks;
        QCOMPARE(blocks.size(), 2);
        // With an approval the request keeps the typed answer and the edited plan. With a denial
        // the answers stay empty and the plan remains the one the agent proposed.
        QCOMPARE(blocks.at(0).permissionRequest()->answers,
            approve ? QStringList { QStringLiteral("A, typed") } : QStringList());
        QCOMPARE(blocks.at(1).permissionRequest()->plan,
            std::optional(approve ? QStringLiteral("# Plan\n2. Edited") : QStringLiteral("# Plan")));
    }

    // The agent reuses its request ids from turn to turn; each answer belongs
    // to the one request it was given for, also in the saved history.
    void answersReachOnlyTheirOwnRequest()
    {
        // Three turns use the same id p1 with the answers yes, no, yes. If an answer or outcome
        // were matched by id alone, a later turn would overwrite the cards of the earlier ones.
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        const QList<bool> answers { true, false, true };
        for (bool approve : answers) {
            sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
            ChatTurn* turn = m_claude->turns.last();
            turn->post(ChatEvent::toolCallStart(tool("p1", ToolCallStatus::Pending)));
            turn->post(ChatEvent::permission(request("p1")));
            deliver();
            m_claude->waiting.insert(QStringLiteral("p1"));
            m_store->respond(QStringLiteral("p1"), approve, QStringLiteral("s"));
            // The fake removes the id when it takes the answer, so its absence signals delivery.
            // The outcome must not be reported sooner, as a real agent cannot finish a call it has
            // no answer for.
            QTRY_VERIFY(!m_claude->waiting.contains(QStringLiteral("p1"))); // on disk, then delivered
            // The agent reports the call's outcome under the same reused id.
            turn->post(approve
                    ? ChatEvent::toolCallUpdate(QStringLiteral("p1"), ToolCallStatus::Completed, QStringLiteral("ok"))
                    : ChatEvent::toolCallUpdate(QStringLiteral("p1"), ToolCallStatus::Failed, QStringLiteral("no")));
            turn->post(ChatEvent::turnComplete());
            turn->finish();
            deliver();
        }
        // The agent reports the denied call as failed, yet the status stays denied and only the
        // result "no" is added. The user's decision is thus not covered up by its consequence.
        const QList<QStringList> expected { { QStringLiteral("tool:p1:completed:ok"),
                                                QStringLiteral("permission:p1:approved") },
            { QStringLiteral("tool:p1:denied:no"), QStringLiteral("permission:p1:denied") },
            { QStringLiteral("tool:p1:completed:ok"), QStringLiteral("permission:p1:approved") } };
        // The first pass reads the running store, the second one a new store on the saved files.
        // The six messages alternate between prompt and answer, so the answers sit at 2 * i + 1,
        // that is at 1, 3 and 5.
        for (int restarted = 0; restarted < 2; ++restarted) {
            if (restarted)
                makeStore();
            const ChatSession& session = *m_store->session(QStringLiteral("s"));
            QCOMPARE(session.messages.size(), 6);
            for (qsizetype i = 0; i < expected.size(); ++i)
                QCOMPARE(describe(session.messages.at(2 * i + 1)), expected.at(i));
        }
        QCOMPARE(m_claude->responses.size(), 0); // the new store's agent was never asked
    }

    // Two calls of the same command, each held by its own request under an id
    // of the agent's (the request names its call): each answer marks its own
    // call, in whatever order the user gives them, also on disk.
    void eachAnswerMarksItsOwnCall_data()
    {
        QTest::addColumn<QStringList>("answers"); // request:yes|no, in the order given
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("first"); // the first call's status before any answer
        QTest::addColumn<QString>("dropped"); // the agent stops waiting for it once it is answered
        QTest::addColumn<bool>("stopped"); // the first runs, then the user stops the turn
        const QString pending = QStringLiteral("pending");
        QTest::newRow("second approved first")
            << QStringList { QStringLiteral("r2:yes") }
            << QStringList { QStringLiteral("tool:cA:pending"), QStringLiteral("tool:cB:approved") } << pending
            << QString() << false;
        QTest::newRow("second denied first")
            << QStringList { QStringLiteral("r2:no") }
            << QStringList { QStringLiteral("tool:cA:pending"), QStringLiteral("tool:cB:denied") } << pending
            << QString() << false;
        QTest::newRow("second approved, then first denied")
            << QStringList { QStringLiteral("r2:yes"), QStringLiteral("r1:no") }
            << QStringList { QStringLiteral("tool:cA:denied"), QStringLiteral("tool:cB:approved") } << pending
            << QString() << false;
        QTest::newRow("in order") << QStringList { QStringLiteral("r1:yes"), QStringLiteral("r2:no") }
                                  << QStringList { QStringLiteral("tool:cA:approved"),
                                         QStringLiteral("tool:cB:denied") }
                                  << pending << QString() << false;
        // The program reported the first call as going: the second's answer
        // still marks only the second.
        QTest::newRow("first already running")
            << QStringList { QStringLiteral("r2:yes") }
            << QStringList { QStringLiteral("tool:cA:running"), QStringLiteral("tool:cB:approved") }
            << QStringLiteral("running") << QString() << false;
        // The agent no longer takes the first answer: its card says so, and
        // only its own call reads as not run again.
        QTest::newRow("second approved, first no longer taken")
            << QStringList { QStringLiteral("r2:yes"), QStringLiteral("r1:yes") }
            << QStringList { QStringLiteral("tool:cA:pending"), QStringLiteral("tool:cB:approved") } << pending
            << QStringLiteral("r1") << false;
        // The first ran, the second still waits when the user stops: the
        // first was running, not held back by the second's card, also when
        // the chat is read back.
        QTest::newRow("first runs, stopped while the second waits")
            << QStringList { QStringLiteral("r1:yes") }
            << QStringList { QStringLiteral("tool:cA:running"), QStringLiteral("tool:cB:pending") } << pending
            << QString() << true;
    }
    // Both calls have the same tool and command, so just the link from a request to its call can
    // tell them apart. The answers are given in the row's order and the calls are compared in
    // memory, on disk and, for the stopped row, after a restart.
    void eachAnswerMarksItsOwnCall()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, calls);
        QFETCH(QString, first);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        // Builds both calls alike except for the id, and makes cA running when the row asks for
        // it. The id is compared through a byte view, since comparing two char pointers would
        // compare addresses and not text.
        const auto call = [&first](const char* id) {
            return ToolCall { QString::fromLatin1(id), QStringLiteral("Bash"), QStringLiteral("rm -rf build"),
                id == QByteArrayView("cA") && first == QLatin1String("running") ? ToolCallStatus::Running
                                                                                : ToolCallStatus::Pending,
                std::nullopt, ChatToolKind::Terminal };
        };
        turn->post(ChatEvent::toolCallStart(call("cA")));
        turn->post(ChatEvent::toolCallStart(call("cB")));
        for (const char* id : { "r1", "r2" }) {
            ChatEvent asked = ChatEvent::permission(request(id));
            // Ties each request to its call, r1 to cA and r2 to cB. Without it the two requests
            // would be about equal commands with nothing to say which call is meant.
            asked.toolCall = call(id == QByteArrayView("r1") ? "cA" : "cB");
            turn->post(asked);
        }
        deliver();
        m_claude->waiting = { QStringLiteral("r1"), QStringLiteral("r2") };
        QFETCH(QString, dropped);
        for (const QString& answer : answers) {
            // Splits an entry such as "r2:yes" into the id before the colon and the decision after
            // it.
            m_store->respond(answer.section(u':', 0, 0), answer.endsWith(QLatin1String(":yes")), QStringLiteral("s"));
            // The agent stops waiting after the answer was accepted but before the event loop
            // delivers it, so the delivery fails. With an empty name the prefix is a lone colon,
            // which no answer starts with, and nothing is removed.
            if (answer.startsWith(dropped + u':'))
                m_claude->waiting.remove(dropped);
        }
        QFETCH(bool, stopped);
        // Waits for the approval to arrive before the call is reported as running, then stops the
        // turn with r2 still open. The stop must leave cA as running and cB as pending.
        if (stopped) {
            QTRY_COMPARE(m_claude->responses.size(), answers.size());
            turn->post(ChatEvent::toolCallUpdate(QStringLiteral("cA"), ToolCallStatus::Running, std::nullopt));
            deliver();
            m_store->interrupt(QStringLiteral("s"));
            turn->finish();
            deliver();
        }
        // The answer holds cA, cB, the card of r1 and the card of r2 in this order, so index 2 is
        // the card of r1, the request this row drops. The change comes with the failed delivery,
        // hence the waiting check.
        if (!dropped.isEmpty())
            QTRY_VERIFY(
                m_store->session(QStringLiteral("s"))->messages.last().blocks.at(2).permissionRequest()->undelivered());
        const auto callsOf = [](const ChatMessage& message) {
            return describe(message).filter(QRegularExpression(QStringLiteral("^tool:")));
        };
        QCOMPARE(callsOf(m_store->session(QStringLiteral("s"))->messages.last()), calls);
        QTRY_VERIFY(!m_store->hasPendingSave());
        // The fake records refused answers too, so the dropped one counts here. The list must
        // match in order as well, which shows that answers go out in the order they were given.
        QTRY_COMPARE(m_claude->responses.size(), answers.size());
        QCOMPARE(m_claude->responses, answers);
        for (const ChatSession& session : ChatSessionPersistence::readAll()) {
            if (session.id == QLatin1String("s"))
                QCOMPARE(callsOf(session.messages.last()), calls);
        }
        if (stopped) {
            makeStore();
            QCOMPARE(callsOf(m_store->session(QStringLiteral("s"))->messages.last()), calls);
        }
    }

    // However a turn ends, the requests it left open can no longer be
    // answered, and the call they held back did not run.
    void turnEndExpiresOpenRequests_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("blocks");
        const QString ran = QStringLiteral("tool:t0:completed:ok");
        const QString held = QStringLiteral("tool:u1:pending");
        const QString expired = QStringLiteral("permission:p1:expired");
        QTest::newRow("stopped") << QStringLiteral("stop")
                                 << QStringList { ran, held, QStringLiteral("tool:t2:running"), expired,
                                        QStringLiteral("mark:stopped") };
        QTest::newRow("agent completed the turn")
            << QStringLiteral("complete") << QStringList { ran, held, QStringLiteral("tool:t2:completed"), expired };
        QTest::newRow("stream ended") << QStringLiteral("end")
                                      << QStringList { ran, held, QStringLiteral("tool:t2:running"), expired };
        QTest::newRow("app quit") << QStringLiteral("quit")
                                  << QStringList { ran, held, QStringLiteral("tool:t2:running"), expired,
                                         QStringLiteral("mark:interrupted") };
    }
    // Leaves one finished call, one held back by a request, one unrelated and the open request,
    // then ends the turn in the row's way. After that the request must refuse answers, both at
    // once and after a restart.
    void turnEndExpiresOpenRequests()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, blocks);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        // Guarded, because the quit row destroys the store and its turn along with it.
        QPointer<ChatTurn> turn = m_claude->turns.last();
        turn->post(ChatEvent::toolCallStart(tool("t0", ToolCallStatus::Running)));
        turn->post(ChatEvent::toolCallUpdate(QStringLiteral("t0"), ToolCallStatus::Completed, QStringLiteral("ok")));
        // The agent names the call and its request differently.
        turn->post(ChatEvent::toolCallStart({ QStringLiteral("u1"), QStringLiteral("Bash"),
            QStringLiteral("rm -rf build"), ToolCallStatus::Running, std::nullopt, ChatToolKind::Terminal }));
        turn->post(ChatEvent::toolCallStart(tool("t2", ToolCallStatus::Running)));
        turn->post(ChatEvent::permission(request("p1")));
        deliver();
        m_claude->waiting.insert(QStringLiteral("p1"));
        if (ending == QLatin1String("stop"))
            m_store->interrupt(QStringLiteral("s"));
        // Building a new store destroys the running one without finishing the turn, which plays a
        // quit in the middle of an answer. The other endings go through the stream and use the
        // completion event except where the stream just stops.
        if (ending == QLatin1String("quit")) {
            makeStore();
        } else {
            if (ending != QLatin1String("end"))
                turn->post(ChatEvent::turnComplete());
            turn->finish();
            deliver();
        }
        for (int restarted = 0; restarted < 2; ++restarted) {
            if (restarted)
                makeStore();
            QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()), blocks);
            QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
            // The agent is made willing to answer again, so it is the expired card and not the
            // agent that must refuse. Comparing the blocks once more shows that the late approval
            // changed nothing.
            m_claude->waiting.insert(QStringLiteral("p1"));
            m_store->respond(QStringLiteral("p1"), true, QStringLiteral("s"));
            QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()), blocks);
        }
    }

    // The agent takes a question back: its card can no longer be answered,
    // and the turn goes on once nothing else waits for the user.
    void agentWithdrawsARequest_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("withdrawn");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<ChatSessionStatus>("status");
        QTest::newRow("the only question")
            << QStringList { QStringLiteral("p1") } << QStringLiteral("p1")
            << QStringList { QStringLiteral("tool:t1:pending"), QStringLiteral("permission:p1:withdrawn") }
            << ChatSessionStatus::Streaming;
        QTest::newRow("one of two questions")
            << QStringList { QStringLiteral("p1"), QStringLiteral("p2") } << QStringLiteral("p1")
            << QStringList { QStringLiteral("tool:t1:pending"), QStringLiteral("permission:p1:withdrawn"),
                   QStringLiteral("permission:p2:-") }
            << ChatSessionStatus::AwaitingApproval;
        QTest::newRow("a question never asked")
            << QStringList { QStringLiteral("p1") } << QStringLiteral("p9")
            << QStringList { QStringLiteral("tool:t1:pending"), QStringLiteral("permission:p1:-") }
            << ChatSessionStatus::AwaitingApproval;
    }
    // Posts the requests and the withdrawal together, so a card is made and taken back in the same
    // delivery. The held call stays pending, since a withdrawn request has not released it.
    void agentWithdrawsARequest()
    {
        QFETCH(QStringList, asked);
        QFETCH(QString, withdrawn);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        turn->post(ChatEvent::toolCallStart(tool("t1", ToolCallStatus::Pending)));
        for (const QString& id : asked)
            turn->post(ChatEvent::permission({ id, QStringLiteral("Bash"), QStringLiteral("make"), std::nullopt }));
        turn->post(ChatEvent::permissionWithdrawn(withdrawn));
        deliver();
        QTEST(describe(m_store->session(QStringLiteral("s"))->messages.last()), "blocks");
        QTEST(m_store->session(QStringLiteral("s"))->status, "status");

        // A late answer is not sent.
        m_claude->waiting.insert(withdrawn);
        m_store->respond(withdrawn, true, QStringLiteral("s"));
        QCOMPARE(m_claude->responses, QStringList());
    }

    // A turn the agent runs on its own is an answer of its own: before the
    // prompt still waiting for its answer, or after the last message. It
    // neither fills nor ends the prompt's turn, and what it asks is answered.
    void ownTurnIsAnAnswerOfItsOwn()
    {
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        QPointer<ChatTurn> prompt = m_claude->turns.last();
        QPointer<ChatTurn> own = m_claude->startOwnTurn(QStringLiteral("s"), true);
        QVERIFY(own);
        own->post(ChatEvent::sessionReady(QStringLiteral("agent-1")));
        deliver();
        // Nothing said yet: no message.
        QCOMPARE(m_store->session(QStringLiteral("s"))->messages.size(), 2);
        // The first content creates the message, and it is placed above the prompt because the
        // turn was handed over as coming before the answer.
        own->post(ChatEvent::textDelta(QStringLiteral("background done")));
        own->post(ChatEvent::permission(request("p9")));
        deliver();
        m_claude->waiting.insert(QStringLiteral("p9"));
        m_store->respond(QStringLiteral("p9"), true, QStringLiteral("s"));
        QTRY_COMPARE(m_claude->responses, QStringList { QStringLiteral("p9:yes") });
        own->post(ChatEvent::turnComplete());
        own->finish();
        prompt->post(ChatEvent::textDelta(QStringLiteral("the answer")));
        deliver();
        // The own turn is complete here, but the prompt's is not, so the chat must still be
        // streaming. Going idle would let the user send another prompt into a running turn.
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Streaming);
        prompt->post(ChatEvent::turnComplete());
        prompt->finish();
        deliver();
        auto messages = [this] {
            QStringList shown;
            for (const ChatMessage& message : m_store->session(QStringLiteral("s"))->messages)
                shown.append(describe(message).join(u' '));
            return shown;
        };
        QCOMPARE(messages(),
            (QStringList { QStringLiteral("text:background done permission:p9:approved"), QStringLiteral("text:go"),
                QStringLiteral("text:the answer") }));
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
        // The session id was named in the agent's own turn, yet it belongs to the chat as a whole
        // and is kept.
        QCOMPARE(m_store->session(QStringLiteral("s"))->providerSessionId, QStringLiteral("agent-1"));

        // Between the user's turns: after the last message, status untouched.
        QPointer<ChatTurn> later = m_claude->startOwnTurn(QStringLiteral("s"), false);
        later->post(ChatEvent::textDelta(QStringLiteral("another")));
        later->post(ChatEvent::error(QStringLiteral("overloaded")));
        later->finish();
        deliver();
        // The error stays inside the own turn's message. The chat remains idle, since no prompt of
        // the user's has failed.
        QCOMPARE(messages().constLast(), QStringLiteral("text:another error:overloaded"));
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
    }

    // A turn the agent had waiting (on a resume, or begun just as the prompt
    // came) shows up inside the prompt's turn until its end says whose it
    // was: what came so far becomes an answer of its own above the prompt,
    // settled, and the prompt's answer starts afresh under it. Saved so.
    void ownTurnFoundInsideThePromptsTurn_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QStringList>("messages");
        const QString answer = QStringLiteral("text:You said: go");
        QTest::newRow("with text") << QString() << false
                                   << QStringList { QStringLiteral("text:BGRESUME: lint finished"),
                                          QStringLiteral("text:go"), answer };
        QTest::newRow("asking when it ended")
            << QString() << true
            << QStringList { QStringLiteral("text:BGRESUME: lint finished tool:p1:pending permission:p1:expired"),
                   QStringLiteral("text:go"), answer };
        QTest::newRow("failed") << QStringLiteral("overloaded") << false
                                << QStringList { QStringLiteral("text:BGRESUME: lint finished error:overloaded"),
                                       QStringLiteral("text:go"), answer };
    }
    // The text first lands in the prompt's answer, as nothing yet says it belongs elsewhere. The
    // end of the agent's turn then splits the message: three messages remain instead of two, with
    // the background text above the prompt and a new answer below it.
    void ownTurnFoundInsideThePromptsTurn()
    {
        QFETCH(QString, error);
        QFETCH(bool, asks);
        QFETCH(QStringList, messages);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        turn->post(ChatEvent::textDelta(QStringLiteral("BGRESUME: lint finished")));
        if (asks) {
            turn->post(ChatEvent::toolCallStart(tool("p1", ToolCallStatus::Pending)));
            turn->post(ChatEvent::permission(request("p1")));
        }
        deliver();
        // Carries the error of the turn that ended, empty when it went well. The chat must be
        // streaming afterwards even when a request was open or the turn failed, because the prompt
        // itself is still unanswered.
        turn->post(ChatEvent::ownTurnEnded(error));
        deliver();
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Streaming);
        turn->post(ChatEvent::textDelta(QStringLiteral("You said: go")));
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        deliver();
        auto shown = [](const ChatSession& session) {
            QStringList shown;
            for (const ChatMessage& message : session.messages)
                shown.append(describe(message).join(u' '));
            return shown;
        };
        QCOMPARE(shown(*m_store->session(QStringLiteral("s"))), messages);
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
        // The failure belongs to the agent's own turn and is shown there, so the chat has no error
        // of its own.
        QCOMPARE(m_store->session(QStringLiteral("s"))->lastError, std::nullopt);
        // Shuts down before reading the file, so pending saves are written and the split can be
        // compared in its saved form.
        m_store->shutdown();
        const QList<ChatSession> saved = ChatSessionPersistence::readAll();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(shown(saved.first()), messages);
    }

    // While the agent runs a turn of its own the chat is busy: no prompt is
    // taken, Stop stops that turn and says so, and its requests hold the
    // chat as any do.
    void ownTurnKeepsTheChatBusy()
    {
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        QPointer<ChatTurn> own = m_claude->startOwnTurn(QStringLiteral("s"), false);
        deliver();
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Streaming);
        QVERIFY(m_store->isSending(QStringLiteral("s")));
        QVERIFY(!m_store->send(QStringLiteral("next"), QStringLiteral("s")).ok());
        own->post(ChatEvent::textDelta(QStringLiteral("Build")));
        own->post(ChatEvent::toolCallStart(tool("p1", ToolCallStatus::Pending)));
        own->post(ChatEvent::permission(request("p1")));
        deliver();
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::AwaitingApproval);
        m_claude->waiting.insert(QStringLiteral("p1"));
        m_store->respond(QStringLiteral("p1"), true, QStringLiteral("s"));
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Streaming);

        m_store->interrupt(QStringLiteral("s"));
        QCOMPARE(m_claude->interrupts, QStringList { QStringLiteral("s") });
        // The stop takes effect for the user at once, although the agent has not ended its stream
        // yet. The mark is then expected as the last block of that turn's message.
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
        own->finish();
        deliver();
        QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()),
            (QStringList { QStringLiteral("text:Build"), QStringLiteral("tool:p1:approved"),
                QStringLiteral("permission:p1:approved"), QStringLiteral("mark:stopped") }));
        QVERIFY(m_store->send(QStringLiteral("next"), QStringLiteral("s")).ok());

        // One that says nothing leaves nothing behind.
        m_claude->turns.last()->finish();
        deliver();
        // Counts the messages after the previous turn is finished, so the comparison below
        // concerns just the silent turn. Naming a session and completing are not content and must
        // not create a message.
        const qsizetype before = m_store->session(QStringLiteral("s"))->messages.size();
        QPointer<ChatTurn> quiet = m_claude->startOwnTurn(QStringLiteral("s"), false);
        quiet->post(ChatEvent::sessionReady(QStringLiteral("agent-2")));
        quiet->post(ChatEvent::turnComplete());
        quiet->finish();
        deliver();
        QCOMPARE(m_store->session(QStringLiteral("s"))->messages.size(), before);
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
    }

    // A turn of the agent's own that the app's end cuts short says so after
    // the next start, whether the app quit or crashed, and even when the
    // turn had said nothing yet.
    void ownTurnCutShortIsMarked_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QStringList>("answer");
        const QString mark = QStringLiteral("mark:interrupted");
        QTest::newRow("quit") << false << QStringLiteral("Half") << QStringList { QStringLiteral("text:Half"), mark };
        QTest::newRow("crash") << true << QStringLiteral("Half") << QStringList { QStringLiteral("text:Half"), mark };
        QTest::newRow("crash before a word") << true << QString() << QStringList { mark };
    }
    // Plays both ways the app can end during a turn of the agent's own. A quit leaves what the
    // shutdown wrote. For a crash the files are put back as they were while the turn ran, so the
    // mark has to come from what was already saved by then.
    void ownTurnCutShortIsMarked()
    {
        QFETCH(bool, crash);
        QFETCH(QString, said);
        QFETCH(QStringList, answer);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        m_claude->turns.last()->post(ChatEvent::textDelta(QStringLiteral("answer")));
        m_claude->turns.last()->post(ChatEvent::turnComplete());
        m_claude->turns.last()->finish();
        deliver();
        QPointer<ChatTurn> own = m_claude->startOwnTurn(QStringLiteral("s"), false);
        if (!said.isEmpty())
            own->post(ChatEvent::textDelta(said));
        deliver();
        // A crash leaves the history as it was saved while the turn ran.
        const QDir chats(ChatSessionPersistence::chatsFolderPath());
        QTRY_VERIFY(!m_store->hasPendingSave());
        // Keeps the bytes of the saved files by name while the turn is still open. Waiting for the
        // pending save first makes sure that this state includes the turn; hidden files are read
        // too, so the copy is complete.
        QHash<QString, QByteArray> whileRunning;
        for (const QFileInfo& entry : chats.entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile file(entry.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            whileRunning.insert(entry.fileName(), file.readAll());
        }
        QVERIFY(!whileRunning.isEmpty());
        m_store->shutdown();
        // The shutdown has just written its closing state, which a crash would not do. Deleting
        // all files before restoring the copies also removes those that the shutdown may have
        // added.
        if (crash) {
            for (const QFileInfo& entry : chats.entryInfoList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::remove(entry.filePath()));
            for (auto it = whileRunning.cbegin(); it != whileRunning.cend(); ++it)
                QVERIFY(PrivateFile::write(chats.filePath(it.key()), it.value()));
        }
        makeStore();
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        // Prompt, answer and the agent's own turn make three messages. In the row without a word
        // the third holds nothing but the mark, so the turn must have been noted on disk before it
        // said anything.
        QCOMPARE(session.messages.size(), 3);
        QCOMPARE(describe(session.messages.at(1)), QStringList { QStringLiteral("text:answer") });
        QCOMPARE(describe(session.messages.last()), answer);
        QCOMPARE(session.status, ChatSessionStatus::Idle);
    }

    // What a crash must not lose is on disk at once, however long the quiet
    // period before a save: the program's session when it names it, a call
    // or a request as it comes, a Stop with all the turn said until then.
    void whatACrashMustNotLoseIsOnDiskAtOnce_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QString>("providerSessionId");
        const QString half = QStringLiteral("text:Half");
        QTest::newRow("session named") << QStringLiteral("session") << QStringList { half } << QStringLiteral("p-1");
        QTest::newRow("call") << QStringLiteral("call") << QStringList { half, QStringLiteral("tool:c1:pending") }
                              << QString();
        QTest::newRow("request") << QStringLiteral("request") << QStringList { half, QStringLiteral("permission:r1:-") }
                                 << QString();
        QTest::newRow("stop") << QStringLiteral("stop") << QStringList { half, QStringLiteral("mark:stopped") }
                              << QString();
    }
    // Sets the waiting times to ten minutes, far longer than the polling below lasts. Whatever
    // reaches the disk in this test was therefore saved because of the event and not because a
    // timer ran out.
    void whatACrashMustNotLoseIsOnDiskAtOnce()
    {
        QFETCH(QString, event);
        QFETCH(QStringList, answer);
        QFETCH(QString, providerSessionId);
        seed({ conversation(QStringLiteral("s")) });
        makeStore({ 600s, 600s, 80, 600s });
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        // The prompt's own save has to be finished first, or it could carry the event to disk by
        // accident and hide a missing save.
        QTRY_VERIFY(!m_store->hasPendingSave()); // the prompt is on disk
        ChatTurn* turn = m_claude->turns.last();
        // Plain text goes ahead of the event and is expected on disk with it. A save caused by the
        // event thus has to include the whole answer so far and not just the new block.
        turn->post(ChatEvent::textDelta(QStringLiteral("Half")));
        if (event == QLatin1String("session"))
            turn->post(ChatEvent::sessionReady(QStringLiteral("p-1")));
        else if (event == QLatin1String("call"))
            turn->post(ChatEvent::toolCallStart(tool("c1", ToolCallStatus::Pending)));
        else if (event == QLatin1String("request"))
            turn->post(ChatEvent::permission(request("r1")));
        deliver();
        if (event == QLatin1String("stop"))
            m_store->interrupt(QStringLiteral("s"));
        // Reads the files anew on each call and gives nothing until the chat is there with both
        // its prompt and its answer. The check below tests for that before it looks inside.
        auto onDisk = []() -> std::optional<ChatSession> {
            for (const ChatSession& session : ChatSessionPersistence::readAll()) {
                if (session.id == QLatin1String("s") && session.messages.size() == 2)
                    return session;
            }
            return std::nullopt;
        };
        QTRY_VERIFY(onDisk() && describe(onDisk()->messages.last()) == answer);
        QCOMPARE(onDisk()->providerSessionId.value_or(QString()), providerSessionId);
        if (event == QLatin1String("stop"))
            QCOMPARE(onDisk()->status, ChatSessionStatus::Idle);
    }

    // Claude streams a private thought, a narration and the answer's text
    // before the lines that say which block was narration: the narration
    // becomes text once, where it was, between the thought and the text.
    void narrationTakesItsPlace_data()
    {
        QTest::addColumn<QStringList>("before"); // blocks streamed before the narration block
        QTest::addColumn<QStringList>("after"); // after it
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("thought, narration, text")
            << QStringList { QStringLiteral("thinking:plan") } << QStringList { QStringLiteral("text:answer") }
            << QStringList { QStringLiteral("thinking:plan"), QStringLiteral("text:NARR"),
                   QStringLiteral("text:answer") };
        QTest::newRow("narration, text") << QStringList() << QStringList { QStringLiteral("text:answer") }
                                         << QStringList { QStringLiteral("text:NARR"), QStringLiteral("text:answer") };
        // The narration joins the text directly before it, giving "first" and NARR as two
        // paragraphs of one block. The text after it was already a block of its own and stays one.
        QTest::newRow("text, narration, text")
            << QStringList { QStringLiteral("text:first") } << QStringList { QStringLiteral("text:answer") }
            << QStringList { QStringLiteral("text:first\n\nNARR"), QStringLiteral("text:answer") };
        QTest::newRow("thought, narration")
            << QStringList { QStringLiteral("thinking:plan") } << QStringList()
            << QStringList { QStringLiteral("thinking:plan"), QStringLiteral("text:NARR") };
        QTest::newRow("thought, narration, thought, text")
            << QStringList { QStringLiteral("thinking:plan") }
            << QStringList { QStringLiteral("thinking:more"), QStringLiteral("text:answer") }
            << QStringList { QStringLiteral("thinking:plan"), QStringLiteral("text:NARR"),
                   QStringLiteral("thinking:more"), QStringLiteral("text:answer") };
    }
    // Streams the blocks around the narration in order, then announces afterwards that one of them
    // was narration. It has to be converted in place: adding it at the end would put it behind the
    // answer's text.
    void narrationTakesItsPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, blocks);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        // Takes an entry such as "thinking:plan" apart at its first colon; what follows is the
        // text, further colons included. The last argument marks the start of a new block, so
        // neighbours of one kind are kept as paragraphs.
        auto stream = [turn](const QString& block) {
            const QString text = block.section(u':', 1);
            turn->post(block.startsWith(QLatin1String("text:")) ? ChatEvent::textDelta(text, {}, true)
                                                                : ChatEvent::thinkingDelta(text, {}, true));
        };
        for (const QString& block : std::as_const(before))
            stream(block);
        stream(QStringLiteral("thinking:NARR"));
        for (const QString& block : std::as_const(after))
            stream(block);
        turn->post(ChatEvent::narration(QStringLiteral("NARR"), QStringLiteral("NARR")));
        deliver();
        QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()), blocks);
    }

    // A notice of the agent's shows in the turn without failing it.
    void noticeIsNotAFailure()
    {
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        turn->post(ChatEvent::notice(QStringLiteral("Reconnecting... 1/5")));
        turn->post(ChatEvent::textDelta(QStringLiteral("done")));
        deliver();
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QCOMPARE(describe(session.messages.last()),
            (QStringList { QStringLiteral("activity:Reconnecting... 1/5"), QStringLiteral("text:done") }));
        QCOMPARE(session.status, ChatSessionStatus::Streaming);
        QCOMPARE(session.lastError, std::nullopt);
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        deliver();
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
    }

    // History saved while a request was open (an older build, a crash) opens
    // with the request expired and the turn marked as cut short.
    void savedOpenRequestsOpenExpired()
    {
        ChatSession saved
            = conversation(QStringLiteral("s"), AgentPlatform::Claude, ChatSessionStatus::AwaitingApproval);
        saved.messages.append({ QStringLiteral("m"), ChatRole::Assistant,
            { ChatBlock::makeToolCall(tool("p1", ToolCallStatus::Pending)),
                ChatBlock::makePermissionRequest(request("p1")) },
            QDateTime(QDate(2026, 1, 1), QTime(9, 1), Qt::UTC), AgentPlatform::Claude });
        seed({ saved });
        makeStore();
        QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()),
            (QStringList { QStringLiteral("tool:p1:pending"), QStringLiteral("permission:p1:expired"),
                QStringLiteral("mark:interrupted") }));
    }

    void interruptedTurnLeavesTheNextAlone()
    {
        seed({ conversation(QStringLiteral("s")), conversation(QStringLiteral("idle")) });
        makeStore();
        // A stop for an idle chat is still passed on to its agent, which may have work of its own
        // going on. The chat itself stays idle.
        m_store->interrupt(QStringLiteral("idle"));
        QCOMPARE(m_claude->interrupts, QStringList { QStringLiteral("idle") });
        QCOMPARE(m_store->session(QStringLiteral("idle"))->status, ChatSessionStatus::Idle);

        sendAndStart(QStringLiteral("one"), QStringLiteral("s"));
        // Keeps hold of the first stream, which is still open after the stop. Its late events are
        // posted once the second turn is already running.
        QPointer<ChatTurn> first = m_claude->turns.last();
        first->post(ChatEvent::textDelta(QStringLiteral("partial")));
        deliver();
        m_store->interrupt(QStringLiteral("s"));
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);

        sendAndStart(QStringLiteral("two"), QStringLiteral("s"));
        QCOMPARE(m_claude->sent.size(), 2);
        ChatTurn* second = m_claude->turns.last();
        second->post(ChatEvent::toolCallStart(tool("t2", ToolCallStatus::Running)));
        deliver();

        // The first turn's late events and its end.
        first->post(ChatEvent::textDelta(QStringLiteral(" more")));
        first->post(ChatEvent::permission(request("late")));
        first->post(ChatEvent::error(QStringLiteral("stopped")));
        first->post(ChatEvent::turnComplete());
        first->finish();
        deliver();
        // The late events belong to message 1, the stopped answer: the text is continued, the
        // request arrives already expired, and the mark stays last. The second turn's status,
        // error and message 3 are unaffected.
        const ChatSession& session = *m_store->session(QStringLiteral("s"));
        QCOMPARE(session.status, ChatSessionStatus::Streaming);
        QCOMPARE(session.lastError, std::nullopt);
        QCOMPARE(describe(session.messages.at(1)),
            (QStringList { QStringLiteral("text:partial more"), QStringLiteral("permission:late:expired"),
                QStringLiteral("error:stopped"), QStringLiteral("mark:stopped") }));
        QCOMPARE(describe(session.messages.at(3)), QStringList { QStringLiteral("tool:t2:running") });

        second->post(ChatEvent::turnComplete());
        second->finish();
        deliver();
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
        QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.at(3)),
            QStringList { QStringLiteral("tool:t2:completed") });
    }

    // Makes the answer that a turn was writing disappear, then lets the turn fail. The error has
    // no message left to go to and must still be shown.
    void errorsAreNeverLost()
    {
        // An imported conversation: its transcript replaces the messages,
        // also the answer of a turn that was interrupted.
        const QString transcript = Paths::home() + QStringLiteral("/rollout.jsonl");
        QFile file(transcript);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"old"}]}})"
            "\n");
        file.close();
        ChatSession imported = conversation(QStringLiteral("h"), AgentPlatform::Zevev);
        imported.historySource = ChatHistorySource::Zevev;
        // Chats imported from the agent's own history refer to a transcript. Reading it replaces
        // the messages in the chat, which is what removes the answer further down.
        imported.historyTranscriptURL = QUrl::fromLocalFile(transcript);
        seed({ imported });
        makeStore();
        QTRY_VERIFY(m_store->hydratingHistorySessionIDs().isEmpty());
        sendAndStart(QStringLiteral("go"), QStringLiteral("h"));
        QPointer<ChatTurn> turn = m_zevev->turns.last();
        // Stopping first makes the chat idle, and selecting it then reads the transcript again.
        // One message remains, the old one from the file, so both the new prompt and its answer
        // are gone.
        m_store->interrupt(QStringLiteral("h"));
        m_store->selectSession(QStringLiteral("h"));
        QTRY_VERIFY(m_store->hydratingHistorySessionIDs().isEmpty());
        QCOMPARE(m_store->session(QStringLiteral("h"))->messages.size(), 1);

        turn->post(ChatEvent::error(QStringLiteral("zevev exited with status 1")));
        turn->finish();
        deliver();
        const ChatSession& session = *m_store->session(QStringLiteral("h"));
        // The error makes a new assistant message behind the transcript's single one.
        QCOMPARE(session.messages.size(), 2);
        QCOMPARE(session.messages.last().role, ChatRole::Assistant);
        QCOMPARE(describe(session.messages.last()), QStringList { QStringLiteral("error:zevev exited with status 1") });
        QCOMPARE(session.status, ChatSessionStatus::Idle); // that turn was over for the user
    }

    // Deletes a chat with a running turn and two imported ones, then the last that is left. Each
    // deletion has to end the agent's side, move the selection on and, for imported chats,
    // remember not to import them again.
    void deleteEndsTheRuntime()
    {
        ChatSession imported = conversation(QStringLiteral("history:zevev:t9"), AgentPlatform::Zevev);
        imported.historySource = ChatHistorySource::Zevev;
        imported.providerSessionId = QStringLiteral("t9");
        ChatSession imported2 = imported;
        imported2.id = QStringLiteral("history:zevev:a1");
        imported2.providerSessionId = QStringLiteral("a1");
        seed({ conversation(QStringLiteral("first")), conversation(QStringLiteral("busy")), imported, imported2 });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("busy"));
        makeStore();
        sendAndStart(QStringLiteral("go"), QStringLiteral("busy"));
        QPointer<ChatTurn> turn = m_claude->turns.last();

        m_store->deleteSession(QStringLiteral("busy"));
        QCOMPARE(m_claude->ends, QStringList { QStringLiteral("busy") });
        QCOMPARE(m_store->activeSessionID(), QStringLiteral("first"));
        // Right after the deletion the stream still exists, so the agent can still post to it. The
        // event must not bring the chat back, and the stream is gone once deliver() has carried
        // out the deferred deletions.
        turn->post(ChatEvent::textDelta(QStringLiteral("ignored")));
        deliver();
        QVERIFY(!m_store->session(QStringLiteral("busy")));
        QVERIFY(turn.isNull());

        m_store->deleteSession(imported.id);
        m_store->deleteSession(imported2.id);
        QCOMPARE(m_zevev->ends, (QStringList { imported.id, imported2.id }));
        // The hidden list holds the agent's thread ids and not the chat ids, since the ids are
        // what a later import compares. It is sorted: t9 was deleted first, yet a1 comes first.
        QCOMPARE(m_settings->stringList(ChatStore::hiddenHistoryKey),
            (QStringList { QStringLiteral("a1"), QStringLiteral("t9") }));

        m_store->deleteSession(QStringLiteral("first"));
        // With no chat left there is nothing to select, so the setting is removed instead of
        // naming a deleted chat.
        QCOMPARE(m_store->activeSessionID(), std::nullopt);
        QVERIFY(!m_settings->contains(ChatStore::activeSessionKey));
        m_store->deleteSession(QStringLiteral("first")); // unknown: nothing
    }

    // Remembers p0 to p8, then p5 again, and deletes p7. The newest come first and eight are kept,
    // so p0 falls out; p5 moves to the front without a second entry, and p7 is hidden because its
    // folder is gone. Seven remain.
    void recentProjects()
    {
        makeStore();
        QStringList folders;
        for (int i = 0; i < 10; ++i) {
            folders.append(Paths::home() + QStringLiteral("/p") + QString::number(i) + QLatin1Char('/'));
            QDir().mkpath(folders.last());
        }
        for (int i = 0; i < 9; ++i)
            m_store->rememberProject(QUrl::fromLocalFile(folders.at(i)));
        m_store->rememberProject(QUrl::fromLocalFile(folders.at(5)));
        QDir(folders.at(7)).removeRecursively();
        auto listed = [this] {
            QStringList paths;
            // The paths end with a slash, so the last section is empty and the folder's name is
            // the one before it.
            for (const QUrl& url : m_store->recentProjects())
                paths.append(url.toLocalFile().section(QLatin1Char('/'), -2, -2));
            return paths;
        };
        QCOMPARE(listed(),
            (QStringList { QStringLiteral("p5"), QStringLiteral("p8"), QStringLiteral("p6"), QStringLiteral("p4"),
                QStringLiteral("p3"), QStringLiteral("p2"), QStringLiteral("p1") }));
        const QString id
            = m_store->startSession(AgentPlatform::Zevev, QUrl::fromLocalFile(folders.at(9)), ChatMode::Plan);
        // Starting a chat remembers its folder as well. With p9 in front and p7 gone for good, the
        // list is back at eight entries.
        QCOMPARE(listed().first(), QStringLiteral("p9"));
        QCOMPARE(listed().size(), 8);
        QVERIFY(!m_settings->stringValue(ChatStore::recentProjectsKey).contains(QStringLiteral("p7")));
        QVERIFY(!m_settings->stringValue(ChatStore::recentProjectsKey).endsWith(QLatin1Char('\n')));

        QCOMPARE(m_store->sessions().first().id, id);
        QCOMPARE(m_store->activeSessionID(), id);
        QCOMPARE(m_store->sessions().first().mode, ChatMode::Plan);
        QCOMPARE(m_store->sessions().first().status, ChatSessionStatus::Idle);
        // Applying changes without asking is off in a new chat and has to be switched on for it.
        QVERIFY(!m_store->sessions().first().autoApply);
        m_store->setAutoApply(true, id);
        QVERIFY(m_store->sessions().first().autoApply);
    }

    // Four threads meet two saved chats. The one the user hid and the one that a saved chat
    // already continues are skipped, so two are added and sorted in among the others by time.
    void importsZevevHistory()
    {
        const QString folder = Paths::home() + QStringLiteral("/project");
        const QString rollout = Paths::home() + QStringLiteral("/rollout-new.jsonl");
        QFile file(rollout);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"type":"response_item","timestamp":"2026-01-01T09:30:00Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"from the past"}]}})"
            "\n");
        file.close();
        {
            // The inner scope closes the test's database before the store is built and reads it.
            ZevevThreadDatabase database;
            for (const char* id : { "hidden", "present", "new", "older" }) {
                QVERIFY(database.insert({ { QStringLiteral("id"), QString::fromLatin1(id) },
                    { QStringLiteral("title"), QString(QStringLiteral("Thread ") + QString::fromLatin1(id)) },
                    { QStringLiteral("cwd"), folder }, { QStringLiteral("rollout_path"), rollout },
                    { QStringLiteral("updated_at"),
                        QByteArray(id) == "older" ? 1767258000 /* 09:00 */ : 1767259800 /* 09:30 */ } }));
            }
        }
        m_settings->setValue(ChatStore::hiddenHistoryKey, QStringList { QStringLiteral("hidden") });
        ChatSession mine = conversation(QStringLiteral("mine"), AgentPlatform::Zevev, ChatSessionStatus::Idle, 10);
        // Ties this chat to the thread "present". The match is made on the agent's id, so the
        // thread is not imported a second time under another chat id.
        mine.providerSessionId = QStringLiteral("present");
        seed({ conversation(QStringLiteral("claude"), AgentPlatform::Claude, ChatSessionStatus::Idle, 20), mine });

        makeStore();
        QVERIFY(m_store->isLoadingProviderHistory());
        QTRY_VERIFY(!m_store->isLoadingProviderHistory());
        QStringList ids;
        for (const ChatSession& session : m_store->sessions())
            ids.append(session.id);
        // Sorted by latest activity: the new thread at 09:30, then the saved chats at 09:20 and
        // 09:10, then the older thread at 09:00.
        QCOMPARE(ids,
            (QStringList { QStringLiteral("history:zevev:new"), QStringLiteral("claude"), QStringLiteral("mine"),
                QStringLiteral("history:zevev:older") }));
        // A copy, because its id is needed after the store has been replaced further down.
        const ChatSession imported = m_store->sessions().first();
        QCOMPARE(imported.title(), QStringLiteral("Thread new"));
        QCOMPARE(imported.providerSessionId, QStringLiteral("new"));
        QCOMPARE(imported.status, ChatSessionStatus::Idle);
        // Importing takes just the title, the time and the ids from the database. The messages are
        // read from the transcript when the chat is selected.
        QVERIFY(imported.messages.isEmpty());

        m_store->selectSession(imported.id);
        QVERIFY(m_store->hydratingHistorySessionIDs().contains(imported.id));
        m_store->selectSession(imported.id); // a second load while one runs does nothing
        QTRY_VERIFY(m_store->hydratingHistorySessionIDs().isEmpty());
        QCOMPARE(m_store->session(imported.id)->messages.first().textContent(), QStringLiteral("from the past"));

        // Saved with the rest, so the next start does not import it again.
        makeStore();
        QTRY_VERIFY(!m_store->isLoadingProviderHistory());
        // Still four: the imported threads now belong to saved chats and are recognized like
        // "present" was.
        QCOMPARE(m_store->sessions().size(), 4);
        QCOMPARE(m_store->activeSessionID(), imported.id);
    }

    // Past threads whose folder or transcript is gone are still listed: the
    // conversation says what is missing instead of failing silently.
    void importsThreadsWithMissingPieces_data()
    {
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<bool>("transcriptThere");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("note"); // empty: none
        QTest::addColumn<QString>("refusal"); // empty: the prompt is sent

        // The paths are given without the temporary folder, which does not exist yet when the rows
        // are made. The test puts its path in place of the placeholder.
        const QString folder = QStringLiteral("/home/gone-project");
        const QString rollout = QStringLiteral("/home/rollout-gone.jsonl");
        const QStringList old { QStringLiteral("from the past") };
        const QString refusal = QStringLiteral("This chat\u2019s folder is gone: ") + QStringLiteral("%1") + folder
            + QStringLiteral(". Start a new chat in another folder.");
        const QString note
            = QStringLiteral("The transcript of this chat is gone, so its messages can\u2019t be shown: ")
            + QStringLiteral("%1") + rollout;
        QTest::newRow("both there") << true << true << old << QString() << QString();
        QTest::newRow("folder gone") << false << true << old << QString() << refusal;
        QTest::newRow("transcript gone") << true << false << QStringList {} << note << QString();
        QTest::newRow("both gone") << false << false << QStringList {} << note << refusal;
    }
    // The two missing pieces have separate effects. Without the transcript the chat opens empty
    // with a note, but a prompt is still sent; without the folder the old messages are shown, but
    // a prompt is refused.
    void importsThreadsWithMissingPieces()
    {
        QFETCH(bool, folderThere);
        QFETCH(bool, transcriptThere);
        QFETCH(QStringList, messages);
        QFETCH(QString, note);
        QFETCH(QString, refusal);
        const QString root = m_root->path();
        const QString folder = root + QStringLiteral("/home/gone-project");
        const QString rollout = root + QStringLiteral("/home/rollout-gone.jsonl");
        if (folderThere)
            QVERIFY(QDir().mkpath(folder));
        if (transcriptThere) {
            QFile file(rollout);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"from the past"}]}})"
                "\n");
        }
        {
            ZevevThreadDatabase database;
            QVERIFY(database.insert({ { QStringLiteral("id"), QStringLiteral("t1") },
                { QStringLiteral("title"), QStringLiteral("Old thread") }, { QStringLiteral("cwd"), folder },
                { QStringLiteral("rollout_path"), rollout }, { QStringLiteral("updated_at"), 1767258000 } }));
        }
        makeStore();
        QTRY_VERIFY(!m_store->isLoadingProviderHistory());
        const QString id = QStringLiteral("history:zevev:t1");
        // The thread has to be listed in each row, whatever is missing, so that there is a chat
        // which can say so.
        QVERIFY(m_store->session(id));
        QCOMPARE(m_store->session(id)->title(), QStringLiteral("Old thread"));

        m_store->selectSession(id);
        QTRY_VERIFY(m_store->hydratingHistorySessionIDs().isEmpty());
        QStringList texts;
        for (const ChatMessage& message : m_store->session(id)->messages)
            texts.append(message.textContent());
        QCOMPARE(texts, messages);
        QCOMPARE(m_store->historyNote(id).value_or(QString()), note.replace(QStringLiteral("%1"), root));

        const Status sent = m_store->send(QStringLiteral("continue"), id);
        // When the prompt is expected to go through, the refusal is empty and so must the error
        // be. The agent is then asked once, otherwise not at all.
        QCOMPARE(sent.error(), refusal.replace(QStringLiteral("%1"), root));
        QTRY_COMPARE(m_zevev->sent.size(), refusal.isEmpty() ? 1 : 0);
    }

    // With save delays of an hour, what is on disk afterwards can only come from the shutdown. It
    // has to cover a chat in the middle of a turn, which is saved as idle with its prompt and
    // answer, and one where just a switch was changed.
    void shutdownSavesAndEndsEverything()
    {
        seed({ conversation(QStringLiteral("a")), conversation(QStringLiteral("b"), AgentPlatform::Zevev) });
        makeStore({ 1h, 1h, 80 });
        m_store->send(QStringLiteral("go"), QStringLiteral("a"));
        m_store->setAutoApply(true, QStringLiteral("b"));
        QVERIFY(m_store->hasPendingSave());
        m_store->shutdown();
        QVERIFY(!m_store->hasPendingSave());
        QCOMPARE(m_claude->ends, QStringList { QStringLiteral("a") });
        QCOMPARE(m_zevev->ends, QStringList { QStringLiteral("b") });
        const QList<ChatSession> saved = ChatSessionPersistence::readAll();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).status, ChatSessionStatus::Idle);
        QCOMPARE(saved.at(0).messages.size(), 2);
        QVERIFY(saved.at(1).autoApply);
    }

    // A quit right after answers in two chats: each answer still waiting for
    // the disk reaches its agent before the agents are ended, and the disk
    // says what each was told; an agent that no longer takes its answer (its
    // program gone) leaves the card saying so and the call not run.
    void shutdownDeliversTheAnswersGivenBeforeIt_data()
    {
        QTest::addColumn<bool>("bGone");
        QTest::addColumn<QStringList>("bSaved");
        QTest::newRow("both agents wait")
            << false << QStringList { QStringLiteral("tool:cb:approved"), QStringLiteral("permission:rb:approved") };
        QTest::newRow("one agent gone") << true
                                        << QStringList { QStringLiteral("tool:cb:pending"),
                                               QStringLiteral("permission:rb:not delivered") };
    }
    // The answers are given and the app shuts down without the event loop running in between, so
    // nothing has been delivered yet. The shutdown must therefore write the answers, hand them
    // over and only then end the agents.
    void shutdownDeliversTheAnswersGivenBeforeIt()
    {
        QFETCH(bool, bGone);
        QFETCH(QStringList, bSaved);
        seed({ conversation(QStringLiteral("a")), conversation(QStringLiteral("b")) });
        makeStore({ 1h, 1h, 80 });
        for (const char* chat : { "a", "b" }) {
            sendAndStart(QStringLiteral("go"), QString::fromLatin1(chat));
            // Derives the ids from the chat, so chat "a" has the call "ca" held by the request
            // "ra". Different ids make a mix-up between the two chats visible.
            const QByteArray call = QByteArray("c") + chat;
            const QByteArray asked = QByteArray("r") + chat;
            m_claude->turns.last()->post(ChatEvent::toolCallStart(tool(call.constData(), ToolCallStatus::Pending)));
            ChatEvent permission = ChatEvent::permission(
                { QString::fromLatin1(asked), QStringLiteral("Bash"), QStringLiteral("make"), std::nullopt });
            permission.toolCall = tool(call.constData(), ToolCallStatus::Pending);
            m_claude->turns.last()->post(permission);
        }
        deliver();
        // Gets the calls and requests on disk first, so that what is still to be saved at the
        // shutdown are the answers.
        QTRY_VERIFY(!m_store->hasPendingSave());
        m_claude->waiting = { QStringLiteral("ra"), QStringLiteral("rb") };
        m_store->respond(QStringLiteral("ra"), true, QStringLiteral("a"));
        m_store->respond(QStringLiteral("rb"), true, QStringLiteral("b"));
        // Taken out after the answer was accepted, so it is the delivery during the shutdown that
        // fails. An earlier removal would have the answer refused on the spot.
        if (bGone)
            m_claude->waiting.remove(QStringLiteral("rb"));
        m_store->shutdown();
        // Compared as sets because the order between two chats does not matter. The refused answer
        // counts too, as the fake records it before it fails.
        QCOMPARE(QSet<QString>(m_claude->responses.cbegin(), m_claude->responses.cend()),
            (QSet<QString> { QStringLiteral("ra:yes"), QStringLiteral("rb:yes") }));
        // Both chats were ended after two answers had arrived, so no agent was ended while an
        // answer was still on its way to it.
        QCOMPARE(m_claude->answeredAtEnd, (QList<qsizetype> { 2, 2 }));
        QHash<QString, QStringList> saved;
        for (const ChatSession& session : ChatSessionPersistence::readAll())
            saved.insert(session.id, describe(session.messages.last()).mid(0, 2));
        QCOMPARE(saved.value(QStringLiteral("a")),
            (QStringList { QStringLiteral("tool:ca:approved"), QStringLiteral("permission:ra:approved") }));
        QCOMPARE(saved.value(QStringLiteral("b")), bSaved);
    }

    // Send never waits for the history file: the agent starts at once, and
    // the new conversation and the prompt reach the file behind it.
    void agentStartsAtOnceAndThePromptIsSavedBehindIt()
    {
        makeStore({ 1h, 1h, 80 });
        const auto savedSessions = [] { return ChatSessionPersistence::readAll(); };
        const QString id = m_store->startSession(
            AgentPlatform::Claude, QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project/")), ChatMode::Agent);
        QVERIFY(m_store->send(QStringLiteral("add a login page"), id).ok());
        QCOMPARE(m_claude->sent.size(), 1);
        QCOMPARE(m_store->session(id)->status, ChatSessionStatus::Streaming);
        // The agent's copy is the conversation as it was before the prompt.
        QCOMPARE(m_claude->sent.value(0).session.messages.size(), 0);

        // Taking the first chat with a default gives an empty one as long as nothing is saved, so
        // the polling can start before the file exists.
        QTRY_COMPARE(savedSessions().value(0).messages.size(), 2);
        QCOMPARE(savedSessions().first().id, id);
        QCOMPARE(describe(savedSessions().first().messages.first()),
            QStringList { QStringLiteral("text:add a login page") });
    }

    // A turn that did not end on its own says how it ended, also after a
    // restart: stopped by the user, or cut short by the end of the app.
    void unfinishedTurnsAreMarked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("answer");
        const QString partial = QStringLiteral("text:Half an ans");
        const QString interrupted = QStringLiteral("mark:interrupted");
        const QString stopped = QStringLiteral("mark:stopped");
        QTest::newRow("saved while streaming") << QStringLiteral("streaming") << QStringList { partial, interrupted };
        QTest::newRow("saved awaiting approval") << QStringLiteral("awaiting") << QStringList { partial, interrupted };
        QTest::newRow("saved before any answer") << QStringLiteral("empty") << QStringList { interrupted };
        QTest::newRow("saved idle") << QStringLiteral("idle") << QStringList { partial };
        QTest::newRow("stopped by the user") << QStringLiteral("stop") << QStringList { partial, stopped };
        QTest::newRow("stopped before the agent started") << QStringLiteral("stop early") << QStringList { stopped };
        QTest::newRow("app quit mid-answer") << QStringLiteral("quit") << QStringList { partial, interrupted };
        QTest::newRow("answer complete") << QStringLiteral("complete") << QStringList { partial };
    }
    // Half of the rows read a chat that was saved in some state, the others play the turn live and
    // then restart. In both cases the mark has to be derived or kept so that the last message ends
    // as the row says.
    void unfinishedTurnsAreMarked()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, answer);
        const QDateTime at(QDate(2026, 1, 1), QTime(9, 1), Qt::UTC);
        ChatSession saved = conversation(QStringLiteral("s"));
        saved.messages.append({ QStringLiteral("u"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("go")) }, at,
            AgentPlatform::Claude });
        QList<ChatBlock> blocks;
        // An answer without content stands for a turn that was cut off before its first word. The
        // mark must then be its only block.
        if (how != QLatin1String("empty"))
            blocks.append(ChatBlock::makeText(QStringLiteral("Half an ans")));
        saved.messages.append({ QStringLiteral("a"), ChatRole::Assistant, blocks, at, AgentPlatform::Claude });
        if (how == QLatin1String("streaming") || how == QLatin1String("empty"))
            saved.status = ChatSessionStatus::Streaming;
        else if (how == QLatin1String("awaiting"))
            saved.status = ChatSessionStatus::AwaitingApproval;
        const bool live = how == QLatin1String("stop") || how == QLatin1String("stop early")
            || how == QLatin1String("quit") || how == QLatin1String("complete");
        // The live rows send the prompt themselves, so the prepared messages would only be in the
        // way.
        if (live)
            saved.messages.clear();
        seed({ saved });
        makeStore();
        if (live) {
            QVERIFY(m_store->send(QStringLiteral("go"), QStringLiteral("s")).ok());
            if (how == QLatin1String("stop early")) {
                // Stops directly after the prompt was accepted, before the agent has posted
                // anything. The answer then holds just the mark.
                m_store->interrupt(QStringLiteral("s"));
            } else {
                QTRY_COMPARE(m_claude->turns.size(), 1);
                ChatTurn* turn = m_claude->turns.last();
                turn->post(ChatEvent::textDelta(QStringLiteral("Half an ans")));
                deliver();
                if (how == QLatin1String("complete"))
                    turn->post(ChatEvent::turnComplete());
                if (how == QLatin1String("stop"))
                    m_store->interrupt(QStringLiteral("s"));
                // For a quit the stream is left open, so that it is the shutdown that finds the
                // turn unfinished. A stopped turn is finished too and must keep the user's mark
                // instead of getting a second one.
                if (how != QLatin1String("quit"))
                    turn->finish();
                deliver();
            }
        }
        m_store->shutdown();
        makeStore();
        QCOMPARE(describe(m_store->session(QStringLiteral("s"))->messages.last()), answer);
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
    }

    // An unreadable history and failing saves are told once; what is open
    // stays in memory.
    void historyProblemsAreTold_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("told");
        QTest::newRow("unreadable file") << QStringLiteral("unreadable")
                                         << QStringLiteral("Your chat history couldn\u2019t be read, so it was moved "
                                                           "to %1.corrupt-");
        QTest::newRow("saving fails") << QStringLiteral("save") << QStringLiteral("Chats can\u2019t be saved: ");
        QTest::newRow("nothing wrong") << QStringLiteral("none") << QString();
    }
    // Breaks either the reading or the writing of the history, then starts a chat and changes it.
    // The problem must be told, and the chat must work in memory all the same.
    void historyProblemsAreTold()
    {
        QFETCH(QString, problem);
        QFETCH(QString, told);
        told.replace(QStringLiteral("%1"), ChatSessionPersistence::sessionsFilePath());
        if (problem == QLatin1String("unreadable")) {
            QDir().mkpath(Paths::appData());
            QFile file(ChatSessionPersistence::sessionsFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Valid at the start but cut off in the middle, so the file cannot be parsed. The same
            // bytes are expected later in the file that was set aside.
            file.write("[{\"id\":");
        } else {
            seed({ conversation(QStringLiteral("s")) });
        }
        if (problem == QLatin1String("save")) {
            // A file where the history's folder must be makes every save fail.
            QVERIFY(QDir(Paths::appData()).removeRecursively());
            QFile blocker(Paths::appData());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        makeStore({ 0ms, 10ms, 80 });
        // The spy starts after the store has read its history, so an unreadable file has been
        // reported by then and counts zero here. Failing saves come later and must give one signal
        // however often they are retried.
        QSignalSpy changed(m_store.get(), &ChatStore::historyProblemChanged);
        const QString id = m_store->startSession(
            AgentPlatform::Claude, QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project/")), ChatMode::Agent);
        m_store->setAutoApply(true, id);
        if (!told.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(m_store->historyProblem().has_value(), 10000);
        QTest::qWait(100); // several failing retries, told once
        deliver();
        QCOMPARE(m_store->historyProblem().value_or(QString()).left(told.size()), told);
        // The notice must go on after the fixed opening with a reason of some length, since the
        // bare statement would not help the user.
        if (problem == QLatin1String("save")) // and why
            QVERIFY(m_store->historyProblem()->size() > told.size() + 50);
        QCOMPARE(changed.size(), problem == QLatin1String("save") ? 1 : 0);
        QVERIFY(m_store->session(id) && m_store->session(id)->autoApply);
        if (problem == QLatin1String("unreadable")) {
            // Takes the path out of the notice: what follows "moved to", less the 38 characters of
            // the closing text. Rewording the end of the notice changes that number, and the file
            // would then not open under the path cut out here.
            const QString aside = m_store->historyProblem()->section(QStringLiteral(" moved to "), 1).chopped(38);
            QFile kept(aside);
            QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(aside));
            QCOMPARE(kept.readAll(), QByteArray("[{\"id\":"));
        }
        m_store->dismissHistoryProblem();
        QCOMPARE(m_store->historyProblem(), std::nullopt);
    }

    // A chat that cannot be read is named, and the others are all there.
    void unreadableChatsAreNamed()
    {
        QList<ChatSession> saved;
        for (const QString& id : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) {
            ChatSession session = conversation(id);
            ChatMessage message;
            message.id = id + QStringLiteral("-m");
            message.blocks.append(ChatBlock::makeText(QStringLiteral("Task ") + id));
            message.timestamp = session.startedAt;
            session.messages.append(message);
            saved.append(session);
        }
        QByteArray bytes = ChatHistoryFile::encode(saved);
        const qsizetype b = bytes.indexOf("\"id\":\"b\"");
        QVERIFY(b > 0);
        // Looks for the mode from b's id onwards, so that the chat before it is not hit. The count
        // is the length of the text replaced, 14 characters with its quotes. An unknown mode makes
        // just this chat unreadable, as the file remains valid JSON.
        bytes.replace(bytes.indexOf("\"mode\":\"agent\"", b), 14, "\"mode\":\"wild\"");
        QVERIFY(PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), bytes));
        makeStore();
        QStringList ids;
        for (const ChatSession& session : m_store->sessions())
            ids.append(session.id);
        QCOMPARE(ids, (QStringList { QStringLiteral("a"), QStringLiteral("c") }));
        const QString problem = m_store->historyProblem().value_or(QString());
        QVERIFY2(problem.contains(QStringLiteral("\u201cTask b\u201d")), qPrintable(problem));
        QVERIFY2(!problem.contains(QStringLiteral("Task a")), qPrintable(problem));
    }

    // The list shows every saved chat at once with its title and last
    // activity; a chat's messages come when it opens, and a change to a chat
    // not opened yet keeps its messages on disk.
    void messagesComeWhenAChatOpens()
    {
        QList<ChatSession> saved;
        for (const QString& id : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) {
            ChatSession session = conversation(id);
            for (int m = 0; m < 4; ++m) {
                ChatMessage message;
                message.id = id + QString::number(m);
                message.role = m % 2 ? ChatRole::Assistant : ChatRole::User;
                message.blocks.append(ChatBlock::makeText(QStringLiteral("Task %1, line %2\nmore").arg(id).arg(m)));
                // Spaces the messages a minute apart and moves chat b ten minutes on: its last one
                // is at 09:13, those of a and c at 09:03. A chat whose messages are still unread
                // has to report that same time from its short record.
                message.timestamp = session.startedAt.addSecs(60 * m + (id == u'b' ? 600 : 0));
                session.messages.append(message);
            }
            saved.append(session);
        }
        seed(saved);
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makeStore(); // moves the older file into the chats folder
        makeStore();
        QCOMPARE(m_store->sessions().size(), 3);
        for (qsizetype i = 0; i < saved.size(); ++i) {
            const ChatSession& listed = m_store->sessions().at(i);
            QCOMPARE(listed.id, saved.at(i).id);
            QCOMPARE(listed.title(), saved.at(i).title());
            QCOMPARE(listed.lastActivityAt(), saved.at(i).lastActivityAt());
        }
        // The selected chat is opened with the store, so its messages are there. The others are
        // known by title and time, and a prompt to one of them is refused until it has been read.
        QVERIFY(m_store->hasAllMessages(QStringLiteral("a")));
        QCOMPARE(m_store->session(QStringLiteral("a"))->messages, saved.at(0).messages);
        QVERIFY(!m_store->hasAllMessages(QStringLiteral("b")));
        QCOMPARE(m_store->send(QStringLiteral("go"), QStringLiteral("b")).error(),
            QStringLiteral("This chat\u2019s history is still loading."));

        // Changes a chat whose messages are not in memory. Saving it from memory as it stands
        // would wipe them, so the shutdown must keep the ones on disk.
        m_store->setAutoApply(true, QStringLiteral("b"));
        m_store->shutdown();
        const QList<ChatSession> onDisk = ChatSessionPersistence::readAll();
        QCOMPARE(onDisk.size(), 3);
        QVERIFY(onDisk.at(1).autoApply);
        QCOMPARE(onDisk.at(1).messages, saved.at(1).messages);

        makeStore();
        QSignalSpy hydrating(m_store.get(), &ChatStore::hydratingHistorySessionIDsChanged);
        m_store->selectSession(QStringLiteral("b"));
        // The chat counts as loading from the moment it is selected, and no longer once its
        // messages are complete. After that it takes prompts.
        QVERIFY(m_store->hydratingHistorySessionIDs().contains(QStringLiteral("b")));
        QTRY_VERIFY(m_store->hasAllMessages(QStringLiteral("b")));
        QCOMPARE(m_store->session(QStringLiteral("b"))->messages, saved.at(1).messages);
        QVERIFY(!m_store->hydratingHistorySessionIDs().contains(QStringLiteral("b")));
        QVERIFY(m_store->send(QStringLiteral("go"), QStringLiteral("b")).ok());
    }

    // A chat whose messages turn out unreadable when it opens leaves the
    // list, named, its file kept as it was; the others stay.
    void aChatThatDoesNotOpenIsSetAside()
    {
        QList<ChatSession> saved;
        for (const QString& id : { QStringLiteral("a"), QStringLiteral("b") }) {
            ChatSession session = conversation(id);
            for (int m = 0; m < 2; ++m) {
                ChatMessage message;
                message.id = id + QString::number(m);
                message.role = m % 2 ? ChatRole::Assistant : ChatRole::User;
                message.blocks.append(ChatBlock::makeText(QStringLiteral("Task ") + id));
                message.timestamp = session.startedAt;
                session.messages.append(message);
            }
            saved.append(session);
        }
        seed(saved);
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makeStore();
        m_store.reset();
        // The second line of b's file (its messages) is damaged; its first line reads.
        QString damaged;
        for (const QFileInfo& entry : QDir(ChatSessionPersistence::chatsFolderPath()).entryInfoList(QDir::Files)) {
            QFile file(entry.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            if (bytes.contains("\"id\":\"b\"")) {
                damaged = entry.absoluteFilePath();
                // The first line of a chat's file holds its short record and the second its
                // messages, so the damage has to be made behind the first line break. The replaced
                // text is 18 characters long with its quotes.
                const qsizetype second = bytes.indexOf('\n') + 1;
                QByteArray broken = bytes;
                broken.replace(broken.indexOf("\"role\":\"assistant\"", second), 18, "\"role\":\"stranger\"");
                file.close();
                QVERIFY(PrivateFile::write(damaged, broken));
            }
        }
        QVERIFY(!damaged.isEmpty());
        // Read back from the file and not taken from memory, so the later comparison is with what
        // was really on disk before the store saw it.
        const QByteArray brokenBytes = [&] {
            QFile file(damaged);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        makeStore();
        // Both chats are listed, since the first lines can be read. Opening b is what removes it
        // and returns the selection to a.
        QCOMPARE(m_store->sessions().size(), 2);
        m_store->selectSession(QStringLiteral("b"));
        QTRY_COMPARE(m_store->sessions().size(), 1);
        QCOMPARE(m_store->sessions().first().id, QStringLiteral("a"));
        QCOMPARE(m_store->activeSessionID(), QStringLiteral("a"));
        const QString problem = m_store->historyProblem().value_or(QString());
        QVERIFY2(problem.contains(QStringLiteral("\u201cTask b\u201d")), qPrintable(problem));
        // The notice names the folder; the file set aside is the one there.
        const QString folder = problem.section(QStringLiteral(" in "), 1).section(QStringLiteral(". Every"), 0, 0);
        const QStringList aside = QDir(folder).entryList({ QStringLiteral("*corrupt*") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile file(QDir(folder).filePath(aside.first()));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(folder));
        QCOMPARE(file.readAll(), brokenBytes);
        m_store->shutdown();
        // The chat set aside must not come back into the history when the store saves for the last
        // time.
        QCOMPARE(ChatSessionPersistence::readAll().size(), 1);
    }

    // However the chats set aside come to light, at the start or as the open
    // chat's messages are read, one notice counts and names them all, and
    // says once which folder they were kept in.
    void everyChatSetAsideIsCounted()
    {
        QList<ChatSession> saved;
        for (const QString& id : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                 QStringLiteral("e") }) {
            ChatSession session = conversation(id);
            for (int m = 0; m < 2; ++m) {
                ChatMessage message;
                message.id = id + QString::number(m);
                message.role = m % 2 ? ChatRole::Assistant : ChatRole::User;
                message.blocks.append(ChatBlock::makeText(QStringLiteral("Task ") + id));
                message.timestamp = session.startedAt;
                session.messages.append(message);
            }
            saved.append(session);
        }
        seed(saved);
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makeStore();
        m_store.reset();
        // b, c and d have a damaged first line; e, opened next, a damaged second line.
        for (const QFileInfo& entry : QDir(ChatSessionPersistence::chatsFolderPath()).entryInfoList(QDir::Files)) {
            QFile file(entry.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray bytes = file.readAll();
            file.close();
            const qsizetype second = bytes.indexOf('\n') + 1;
            if (bytes.contains("\"id\":\"e\"")) {
                bytes.replace(bytes.indexOf("\"role\":\"assistant\"", second), 18, "\"role\":\"stranger\"");
            } else if (bytes.contains("\"id\":\"b\"") || bytes.contains("\"id\":\"c\"")
                || bytes.contains("\"id\":\"d\"")) {
                // The mode has to be found in the first line, which is checked, because damage in
                // the second line would show only on opening. Chat a is passed over and stays
                // whole.
                const qsizetype at = bytes.indexOf("\"mode\":\"agent\"");
                QVERIFY(at > 0 && at < second);
                bytes.replace(at, 14, "\"mode\":\"wild\"");
            } else {
                continue;
            }
            QVERIFY(PrivateFile::write(entry.absoluteFilePath(), bytes));
        }
        makeStore();
        // Chats a and e are left, as e's first line is in order. Its damaged messages are not
        // noticed until it is selected.
        QCOMPARE(m_store->sessions().size(), 2);
        QVERIFY(m_store->historyProblem().value_or(QString()).startsWith(QStringLiteral("3 chats")));
        m_store->selectSession(QStringLiteral("e"));
        QTRY_COMPARE(m_store->sessions().size(), 1);
        const QString problem = m_store->historyProblem().value_or(QString());
        QVERIFY2(problem.startsWith(QStringLiteral("4 chats couldn\u2019t be read: ")), qPrintable(problem));
        for (const char* name : { "b", "c", "d", "e" })
            QVERIFY2(
                problem.contains(QStringLiteral("\u201cTask %1\u201d").arg(QLatin1String(name))), qPrintable(problem));
        QVERIFY2(!problem.contains(QStringLiteral("Task a")), qPrintable(problem));
        QVERIFY2(problem.endsWith(QStringLiteral(". Every other chat is here.")), qPrintable(problem));
        // The folder once, not the path of every file set aside in it.
        const QString kept = problem.section(QStringLiteral(" in "), 1).section(QStringLiteral(". Every"), 0, 0);
        QVERIFY2(QFileInfo(kept).isDir(), qPrintable(problem));
        // All four files lie in one folder, so the notice gives its path once. The file names are
        // left out, which the last check confirms for each of them.
        QCOMPARE(problem.count(kept), 1);
        const QStringList setAside = QDir(kept).entryList({ QStringLiteral("*corrupt*") }, QDir::Files);
        QCOMPARE(setAside.size(), 4);
        for (const QString& name : setAside)
            QVERIFY2(!problem.contains(name), qPrintable(problem));
    }

    // A stop that ends what runs in the background says how much it ended;
    // one that leaves it running says only that the turn stopped.
    void stopSaysWhatItEndedInTheBackground_data()
    {
        QTest::addColumn<bool>("stopEndsIt");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QString>("mark");
        const QStringList two { QStringLiteral("long child"), QStringLiteral("Wait three seconds") };
        QTest::newRow("two ended") << true << two << QStringLiteral("Stopped, with 2 background tasks");
        QTest::newRow("one ended") << true << two.mid(0, 1) << QStringLiteral("Stopped, with 1 background task");
        QTest::newRow("none running") << true << QStringList() << QStringLiteral("Stopped");
        QTest::newRow("left running") << false << two << QStringLiteral("Stopped");
    }
    // Reports the background tasks while the turn runs, then stops it. The block must still be
    // recognized as a stop mark although its wording varies, and the wording must be saved as it
    // was shown.
    void stopSaysWhatItEndedInTheBackground()
    {
        QFETCH(bool, stopEndsIt);
        QFETCH(QStringList, tasks);
        QFETCH(QString, mark);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        // Set before the stop, since whether the agent ends its tasks decides what the mark says.
        m_claude->endsBackgroundOnStop = stopEndsIt;
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        m_claude->runInBackground(QStringLiteral("s"), tasks);
        m_claude->turns.last()->post(ChatEvent::textDelta(QStringLiteral("working")));
        deliver();
        m_store->interrupt(QStringLiteral("s"));
        m_claude->turns.last()->finish();
        deliver();
        const ChatBlock& last = m_store->session(QStringLiteral("s"))->messages.last().blocks.last();
        QCOMPARE(ChatTurnMark::of(last), std::optional(ChatTurnMark::Kind::Stopped));
        QCOMPARE(last.activity()->actions, QStringList { mark });
        // Kept as said, in the file an older reader also reads.
        m_store->shutdown();
        const auto saved = ChatSessionPersistence::readAll();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().messages.last().blocks.last().activity()->actions, QStringList { mark });
    }

    // A sub-agent sent to the background: its call runs on after the turn
    // that started it is complete, until the agent reports its end, the user
    // stops the agent, or the app ends with it.
    void backgroundCallRunsUntilItEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("call");
        QTest::newRow("reported done") << QStringLiteral("done") << QStringLiteral("tool:a1:completed:report");
        QTest::newRow("stopped with the agent")
            << QStringLiteral("stop") << QStringLiteral("tool:a1:failed:") + BackgroundCalls::stoppedResult();
        QTest::newRow("app ended while it ran") << QStringLiteral(
            "restart") << QStringLiteral("tool:a1:failed:") + BackgroundCalls::endedWithTheAppResult();
    }
    // Starts a call that is sent to the background and completes its turn. The call must go on
    // running through that, then end in the row's way with a matching result.
    void backgroundCallRunsUntilItEnds()
    {
        QFETCH(QString, how);
        QFETCH(QString, call);
        seed({ conversation(QStringLiteral("s")) });
        makeStore();
        m_claude->endsBackgroundOnStop = true;
        sendAndStart(QStringLiteral("go"), QStringLiteral("s"));
        ChatTurn* turn = m_claude->turns.last();
        turn->post(ChatEvent::toolCallStart({ QStringLiteral("a1"), QStringLiteral("Agent"),
            QStringLiteral("long child"), ToolCallStatus::Running, std::nullopt, ChatToolKind::Activity }));
        ChatEvent launched = ChatEvent::toolCallUpdate(
            QStringLiteral("a1"), ToolCallStatus::Running, QStringLiteral("Async agent launched successfully."));
        // The flag is what keeps the call from being settled. In appliesTurnEvents() a running
        // call becomes completed with its turn; this one stays running with its launch message as
        // the result.
        launched.toolCall.inBackground = true;
        turn->post(launched);
        turn->post(ChatEvent::textDelta(QStringLiteral("launched")));
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        deliver();
        const auto agentCall = [this] {
            const ChatSession* session = m_store->session(QStringLiteral("s"));
            return session ? describe(session->messages.last()).value(0) : QString();
        };
        QCOMPARE(m_store->session(QStringLiteral("s"))->status, ChatSessionStatus::Idle);
        QCOMPARE(agentCall(), QStringLiteral("tool:a1:running:Async agent launched successfully."));
        if (how == QLatin1String("done")) {
            ChatEvent done
                = ChatEvent::toolCallUpdate(QStringLiteral("a1"), ToolCallStatus::Completed, QStringLiteral("report"));
            done.toolCall.inBackground = true;
            // No turn is open any more, so the report comes in outside of one and has to find the
            // call in the earlier answer by its id.
            m_claude->postBetweenTurns(QStringLiteral("s"), done);
        } else if (how == QLatin1String("stop")) {
            m_store->interrupt(QStringLiteral("s"));
        } else {
            m_store->shutdown();
            m_store.reset();
            // After a restart nothing can report the end of the call, so loading the chat must
            // close it as failed. Selecting the chat makes sure that its messages are read before
            // the call is looked at.
            makeStore();
            QTRY_VERIFY(m_store->session(QStringLiteral("s")));
            m_store->selectSession(QStringLiteral("s"));
            QTRY_VERIFY(!m_store->session(QStringLiteral("s"))->messages.isEmpty());
        }
        QTRY_COMPARE(agentCall(), call);
        QVERIFY(m_store->session(QStringLiteral("s"))->messages.last().blocks.first().toolCall()->inBackground);
    }

private:
    // Sends, and waits for the agent to start.
    void sendAndStart(const QString& prompt, const QString& id)
    {
        const auto started = [this] { return m_claude->sent.size() + m_zevev->sent.size() + m_cursor->sent.size(); };
        const qsizetype before = started();
        QVERIFY(m_store->send(prompt, id).ok());
        QTRY_COMPARE(started(), before + 1);
    }

    // Writes the older form with all chats in one file, replacing what was there. It has to run
    // before makeStore(), as the store reads the file when it starts.
    void seed(const QList<ChatSession>& sessions)
    {
        QVERIFY(PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(sessions)));
    }

    // Says whether makeStore() returns with the saved chats in place or while they are still being
    // read.
    enum class History { Read, BeingRead };
    // Builds a store with one new fake per agent and points the test's members at them. Used again
    // within a test, it plays a restart: the files and settings stay, the agents and what they
    // recorded start from nothing. Tests about saving pass long times, so that no timer saves in
    // their place.
    void makeStore(ChatStore::Options options = { 0ms, 50ms, 80 }, History history = History::Read)
    {
        // The old store has to be gone before the new one opens the same files. Assigning the new
        // one further down would have both alive for a moment.
        m_store.reset();
        auto claude = std::make_unique<FakeBackend>(AgentPlatform::Claude);
        auto zevev = std::make_unique<FakeBackend>(AgentPlatform::Zevev);
        auto cursor = std::make_unique<FakeBackend>(AgentPlatform::Cursor);
        // Taken before the moves, which leave the unique pointers empty. The store owns the fakes
        // from then on, so these pointers hold just as long as the store does and are renewed with
        // the next one.
        m_claude = claude.get();
        m_zevev = zevev.get();
        m_cursor = cursor.get();
        ChatStore::Backends backends;
        backends.push_back(std::move(claude));
        backends.push_back(std::move(zevev));
        backends.push_back(std::move(cursor));
        m_store = std::make_unique<ChatStore>(*m_settings, *m_discovery, std::move(backends), options, nullptr);
        if (history == History::Read)
            m_store->waitForHistory();
    }

    // Lists the states in the store's order, so one comparison covers both the states and the
    // places of the chats.
    QList<ChatSessionStatus> statuses() const
    {
        QList<ChatSessionStatus> list;
        for (const ChatSession& session : m_store->sessions())
            list.append(session.status);
        return list;
    }

    // Declared in the order of dependence, as members are destroyed in reverse: the store before
    // the search and the settings it refers to, and the folder with their files last.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_store;
    // Not owned here. These three point into the current store's agents and are stale once the
    // store is reset without a new one.
    FakeBackend* m_claude = nullptr;
    FakeBackend* m_zevev = nullptr;
    FakeBackend* m_cursor = nullptr;
};

// Supplies a main() with an event loop but without a display, which the queued events and the
// waiting checks need. The generated file below is included because the test class is declared in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestChatStore)
#include "tst_chatstore.moc"
