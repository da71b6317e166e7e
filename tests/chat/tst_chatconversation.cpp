#include "chat/backends/claudechatbackend.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "platform/paths.h"
#include "support/chattestsupport.h"
#include "support/privatefile.h"
#include "support/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

QStringList blocksOf(const ChatMessage& message)
{
    QStringList blocks;
    for (const ChatBlock& block : message.blocks) {
        if (const ToolCall* call = block.toolCall())
            blocks.append(QStringLiteral("tool:") + call->name + QLatin1Char(':') + call->summary + QLatin1Char(':')
                + ToolCallStatuses::rawValue(call->status) + QLatin1Char(':') + call->result.value_or(QString()));
        else if (const PermissionRequest* request = block.permissionRequest())
            blocks.append(QStringLiteral("permission:") + request->id + QLatin1Char(':')
                + (request->response ? ApprovalResponses::rawValue(*request->response) : QStringLiteral("-")));
        else
            blocks.append(block.string());
    }
    return blocks;
}

// The first words of each start of a fake agent, from its log.
QStringList runs(const QString& log, int words)
{
    QStringList runs;
    for (const QJsonObject& record : ChatTestSupport::readLog(log)) {
        if (record.contains(QStringLiteral("argv")))
            runs.append(ChatTestSupport::strings(record.value(QStringLiteral("argv"))).mid(0, words).join(u' '));
    }
    return runs;
}

// A recording of today's Claude program, with what the app wrote at each
// point it was read (see tests/fakes/fakereplay.py).
QString recording(const QString& name)
{
    return QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.349/") + name + QStringLiteral(".jsonl");
}

QList<QStringList> starts(const QString& log)
{
    QList<QStringList> found;
    for (const QJsonObject& record : ChatTestSupport::readLog(log)) {
        if (record.contains(QStringLiteral("argv")))
            found.append(ChatTestSupport::strings(record.value(QStringLiteral("argv"))));
    }
    return found;
}

// The open request of the chat's messages, if any.
std::optional<PermissionRequest> openRequestIn(const ChatSession& session)
{
    const auto open = session.openRequest();
    return open ? std::optional(open->request) : std::nullopt;
}

// The conversation's messages as "user:" or "agent:" and their calls,
// requests and texts.
QStringList conversationLayout(const ChatSession& session)
{
    QStringList shown;
    for (const ChatMessage& message : session.messages) {
        QStringList parts;
        for (const ChatBlock& block : message.blocks) {
            if (const ToolCall* call = block.toolCall())
                parts.append(call->name + u':' + ToolCallStatuses::rawValue(call->status));
            else if (const PermissionRequest* request = block.permissionRequest())
                parts.append(QStringLiteral("request:")
                    + (request->response ? ApprovalResponses::rawValue(*request->response) : QStringLiteral("-"))
                    + (request->expired ? QStringLiteral(":expired") : QString()));
            else if (block.kind() == ChatBlock::Kind::Text)
                parts.append(block.string());
        }
        shown.append((message.role == ChatRole::User ? QStringLiteral("user:") : QStringLiteral("agent:"))
            + parts.join(u'|'));
    }
    return shown;
}

// A store that finds the fake agents' programs, in the current home.
struct StoreWithFakes {
    explicit StoreWithFakes(const QString& settingsPath, ChatStore::Options options = {})
        : settings(settingsPath, nullptr)
        , discovery({ { QStringLiteral(VANTREL_FAKES_DIR) }, {}, 20s }, nullptr)
        , options(options)
    {
        restart();
    }
    // Whether the platform's program is found within 20 s.
    bool finds(AgentPlatform platform)
    {
        return QTest::qWaitFor([this, platform] { return store->availability().value(platform).authed; }, 20000);
    }
    // A new store in the same home, as at the next start.
    void restart()
    {
        store.reset();
        ChatStore::Backends backends = ChatStore::standardBackends(discovery);
        claude = nullptr;
        for (const auto& backend : backends) {
            if (auto* found = dynamic_cast<ClaudeChatBackend*>(backend.get()))
                claude = found;
        }
        store = std::make_unique<ChatStore>(settings, discovery, std::move(backends), options, nullptr);
        store->waitForHistory();
    }
    // Sends `prompt` to the conversation and waits for the end of its turn,
    // then leaves the fakes' mode; the answer's blocks, none if it did not end.
    QList<ChatBlock> answerTo(const QString& id, const QString& prompt)
    {
        const bool ended = store->send(prompt, id).ok()
            && QTest::qWaitFor([this, &id] { return store->session(id)->status == ChatSessionStatus::Idle; }, 20000);
        qunsetenv("VANTREL_FAKE_MODE");
        return ended ? store->session(id)->messages.last().blocks : QList<ChatBlock>();
    }
    // A Claude conversation, in agent mode unless said, in the home folder.
    QString startClaudeChat(ChatMode mode = ChatMode::Agent)
    {
        QDir().mkpath(Paths::home());
        return store->startSession(
            AgentPlatform::Claude, QUrl::fromLocalFile(Paths::home() + QStringLiteral("/")), mode);
    }
    // The conversation's messages as "user:" or "agent:" and their text.
    QStringList shown(const QString& id) const
    {
        QStringList messages;
        for (const ChatMessage& message : store->session(id)->messages)
            messages.append((message.role == ChatRole::User ? QStringLiteral("user:") : QStringLiteral("agent:"))
                + message.textContent());
        return messages;
    }
    Settings settings;
    CLIDiscovery discovery;
    ChatStore::Options options;
    std::unique_ptr<ChatStore> store;
    ClaudeChatBackend* claude = nullptr; // owned by the store
};

} // namespace

// A whole conversation with the fake Claude program, through the store alone.
class TestChatConversation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        qputenv("HOME", QFile::encodeName(m_root.path() + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + QStringLiteral("/data")));
        qputenv("VANTREL_FAKE_LOG", QFile::encodeName(m_root.path() + QStringLiteral("/agent.log")));
        QDir().mkpath(Paths::home() + QStringLiteral("/project"));
    }

    void conversationSurvivesARestart()
    {
        Settings settings(m_root.path() + QStringLiteral("/settings.ini"), nullptr);
        CLIDiscovery discovery({ { QStringLiteral(VANTREL_FAKES_DIR) }, {}, 20s }, nullptr);
        auto store = std::make_unique<ChatStore>(settings, discovery, ChatStore::standardBackends(discovery));
        store->waitForHistory();
        QTRY_VERIFY_WITH_TIMEOUT(store->availability().value(AgentPlatform::Claude).authed, 20000);
        const QUrl project = QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project/"));
        auto session = [&store](const QString& id) { return *store->session(id); };

        // Start, send, stream, and wait for an approval; the call waits too.
        qputenv("VANTREL_FAKE_MODE", "permission");
        const QString id = store->startSession(AgentPlatform::Claude, project, ChatMode::Agent);
        store->send(QStringLiteral("build it"), id);
        QCOMPARE(session(id).status, ChatSessionStatus::Streaming);
        QTRY_COMPARE_WITH_TIMEOUT(session(id).status, ChatSessionStatus::AwaitingApproval, 20000);
        QCOMPARE(blocksOf(session(id).messages.last()),
            (QStringList { QStringLiteral("You said: build it"), QStringLiteral("tool:Bash:rm -rf build:pending:"),
                QStringLiteral("permission:perm-1:-") }));

        // Approve; the agent runs the call (the fake, as the program, only
        // with the input echoed in the approval), then ends its turn.
        store->respond(QStringLiteral("perm-1"), true, id);
        QCOMPARE(session(id).status, ChatSessionStatus::Streaming);
        QTRY_COMPARE_WITH_TIMEOUT(session(id).status, ChatSessionStatus::Idle, 20000);
        QCOMPARE(blocksOf(session(id).messages.last()),
            (QStringList { QStringLiteral("You said: build it"),
                QStringLiteral("tool:Bash:rm -rf build:completed:removed"),
                QStringLiteral("permission:perm-1:approved"), QStringLiteral(" allowed") }));
        QCOMPARE(session(id).providerSessionId, QStringLiteral("fake-claude-session"));

        // A turn that hangs is interrupted: its process group goes away.
        const QString pids = m_root.path() + QStringLiteral("/pids");
        qputenv("VANTREL_FAKE_PIDS", QFile::encodeName(pids));
        qputenv("VANTREL_FAKE_MODE", "hang");
        store->interrupt(id); // the running agent read its mode at start
        store->send(QStringLiteral("wait"), id);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pids), 20000);
        const QList<qint64> hung = ChatTestSupport::readPids(pids);
        store->interrupt(id);
        QCOMPARE(session(id).status, ChatSessionStatus::Idle);
        for (const qint64 pid : hung)
            QTRY_VERIFY_WITH_TIMEOUT(ChatTestSupport::processGone(pid), 10000);

        // The next turn resumes the agent's session.
        qunsetenv("VANTREL_FAKE_MODE");
        store->send(QStringLiteral("again"), id);
        QTRY_COMPARE_WITH_TIMEOUT(session(id).status, ChatSessionStatus::Idle, 20000);
        QCOMPARE(session(id).messages.last().textContent(), QStringLiteral("You said: again"));
        bool resumed = false;
        for (const QJsonObject& record : ChatTestSupport::readLog(m_root.path() + QStringLiteral("/agent.log"))) {
            const QStringList argv = ChatTestSupport::strings(record.value(QStringLiteral("argv")));
            const qsizetype at = argv.indexOf(QStringLiteral("--resume"));
            resumed |= at >= 0 && argv.value(at + 1) == QLatin1String("fake-claude-session");
        }
        QVERIFY(resumed);

        // A second conversation, deleted while its agent works.
        QFile::remove(pids);
        qputenv("VANTREL_FAKE_MODE", "hang");
        const QString other = store->startSession(AgentPlatform::Claude, project, ChatMode::Ask);
        store->send(QStringLiteral("never mind"), other);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pids), 20000);
        const QList<qint64> deleted = ChatTestSupport::readPids(pids);
        store->deleteSession(other);
        for (const qint64 pid : deleted)
            QTRY_VERIFY_WITH_TIMEOUT(ChatTestSupport::processGone(pid), 10000);
        QCOMPARE(store->activeSessionID(), id);
        qunsetenv("VANTREL_FAKE_MODE");

        // A new store in the same home finds the conversation again.
        const QList<ChatMessage> messages = session(id).messages;
        store.reset();
        ChatStore restarted(settings, discovery, ChatStore::standardBackends(discovery));
        // The list comes first; the open chat's messages follow it from disk.
        restarted.waitForHistory();
        QTRY_COMPARE(restarted.sessions().size(), 1);
        const ChatSession found = restarted.sessions().first();
        QCOMPARE(found.id, id);
        QCOMPARE(found.messages, messages);
        QCOMPARE(found.messages.size(), 6);
        QCOMPARE(found.providerSessionId, QStringLiteral("fake-claude-session"));
        QCOMPARE(found.title(), QStringLiteral("build it"));
        QCOMPARE(restarted.activeSessionID(), id);
    }

    // Two prompts to Zevev in agent mode, each a run of its own: the second
    // resumes the thread the first started, and both runs are ones the
    // program accepts (the fake refuses what the real program refuses).
    void zevevAgentChatOfTwoPrompts()
    {
        const QString log = freshHome(QStringLiteral("zevev"));
        Settings settings(m_root.path() + QStringLiteral("/zevev.ini"), nullptr);
        CLIDiscovery discovery({ { QStringLiteral(VANTREL_FAKES_DIR) }, {}, 20s }, nullptr);
        ChatStore store(settings, discovery, ChatStore::standardBackends(discovery));
        store.waitForHistory();
        QTRY_VERIFY_WITH_TIMEOUT(store.availability().value(AgentPlatform::Zevev).authed, 20000);
        const QString id = store.startSession(AgentPlatform::Zevev, repository(), ChatMode::Agent);
        auto session = [&store, &id] { return *store.session(id); };

        for (const QString& prompt : { QStringLiteral("first"), QStringLiteral("second") }) {
            QVERIFY(store.send(prompt, id).ok());
            QTRY_COMPARE_WITH_TIMEOUT(session().status, ChatSessionStatus::Idle, 20000);
            QCOMPARE(session().lastError, std::nullopt);
            QCOMPARE(blocksOf(session().messages.last()),
                (QStringList {
                    QStringLiteral("tool:Bash:ls:completed:a.txt\n"), QStringLiteral("You said: ") + prompt }));
            QCOMPARE(session().providerSessionId, QStringLiteral("fake-thread"));
        }
        QCOMPARE(session().messages.size(), 4);
        QCOMPARE(runs(log, 3),
            (QStringList { QStringLiteral("exec --json -c"), QStringLiteral("exec resume fake-thread") }));
    }

    // Zevev reports an error that is no retry and then writes nothing for
    // long: the user reads it while the program still runs, not only once it
    // ends (which it may never do).
    void zevevErrorThatNothingFollowsIsTold()
    {
        freshHome(QStringLiteral("zevev-error-silence"));
        qputenv("VANTREL_FAKE_MODE", "error-then-silence");
        const auto modeOff = qScopeGuard([] { qunsetenv("VANTREL_FAKE_MODE"); });
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/zevev-error-silence.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Zevev));
        const QString id = fakes.store->startSession(AgentPlatform::Zevev, repository(), ChatMode::Agent);
        QVERIFY(fakes.store->send(QStringLiteral("first"), id).ok());
        const auto told = [&fakes, &id] {
            qsizetype count = 0;
            for (const ChatBlock& block : fakes.store->session(id)->messages.last().blocks)
                count += block.activity() ? block.activity()->actions.count(QStringLiteral("Something broke")) : 0;
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(told(), 1, 20000);
        QVERIFY(ChatSessionStatuses::isBusy(fakes.store->session(id)->status));
        fakes.store->interrupt(id);
        QTRY_VERIFY_WITH_TIMEOUT(!ChatSessionStatuses::isBusy(fakes.store->session(id)->status), 20000);
        QCOMPARE(told(), 1);
    }

    // The same error, and the turn's failure with its words only later: the
    // words are told once, whether as the error told meanwhile or as the
    // failure.
    void zevevErrorTheTurnFailsWithLaterIsToldOnce()
    {
        freshHome(QStringLiteral("zevev-error-late"));
        qputenv("VANTREL_FAKE_MODE", "error-then-late-failure");
        const auto modeOff = qScopeGuard([] { qunsetenv("VANTREL_FAKE_MODE"); });
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/zevev-error-late.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Zevev));
        const QString id = fakes.store->startSession(AgentPlatform::Zevev, repository(), ChatMode::Agent);
        QVERIFY(fakes.store->send(QStringLiteral("first"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(fakes.store->session(id)->status, ChatSessionStatus::Error, 20000);
        qsizetype told = 0;
        for (const ChatBlock& block : fakes.store->session(id)->messages.last().blocks) {
            if (block.activity()) {
                for (const QString& action : block.activity()->actions)
                    told += action.count(QStringLiteral("Something broke"));
            } else {
                told += block.string().count(QStringLiteral("Something broke"));
            }
        }
        QCOMPARE(told, 1);
    }

    // A thread archived in another app ends one turn, not the chat: the
    // next prompt starts a fresh thread in the same conversation.
    void zevevThreadArchivedElsewhere()
    {
        const QString log = freshHome(QStringLiteral("zevev-archived"));
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/zevev-archived.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Zevev));
        ChatStore& store = *fakes.store;
        const QString id = store.startSession(AgentPlatform::Zevev, repository(), ChatMode::Ask);
        auto session = [&store, &id] { return *store.session(id); };
        QVERIFY(store.send(QStringLiteral("first"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(session().status, ChatSessionStatus::Idle, 20000);
        QCOMPARE(session().providerSessionId, QStringLiteral("fake-thread"));

        qputenv("VANTREL_FAKE_MODE", "archived");
        QVERIFY(store.send(QStringLiteral("second"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(session().status, ChatSessionStatus::Error, 20000);
        QVERIFY(session().lastError->contains(QStringLiteral("archived elsewhere")));

        QVERIFY(store.send(QStringLiteral("third"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(session().status, ChatSessionStatus::Idle, 20000);
        qunsetenv("VANTREL_FAKE_MODE");
        QCOMPARE(session().messages.size(), 6);
        QCOMPARE(session().messages.last().textContent(), QStringLiteral("You said: third"));
        QCOMPARE(session().providerSessionId, QStringLiteral("fake-thread"));
        QCOMPARE(runs(log, 2),
            (QStringList {
                QStringLiteral("exec --json"), QStringLiteral("exec resume"), QStringLiteral("exec --json") }));
    }

    // A Zevev file change that the program reports when it starts and again
    // when it is made is one block.
    void zevevFileChangeShowsOnce()
    {
        freshHome(QStringLiteral("zevev-files"), "file-changes");
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/zevev-files.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Zevev));
        ChatStore& store = *fakes.store;
        const QString id = store.startSession(AgentPlatform::Zevev, repository(), ChatMode::Agent);
        QStringList files;
        for (const ChatBlock& block : fakes.answerTo(id, QStringLiteral("edit"))) {
            if (const FileChange* change = block.fileChange())
                files.append(change->path + QLatin1Char(':') + change->status);
        }
        QCOMPARE(files,
            (QStringList { QStringLiteral("src/new.py:created"), QStringLiteral("README.md:modified"),
                QStringLiteral("old.txt:deleted"), QStringLiteral("setup.py:modified") }));
    }

    // Zevev items that the program reports more than once keep the way they
    // ended, in their place, on screen and in the history file: a change it
    // could not make, a command it declined, an answer reported as it grew.
    void zevevItemsKeepHowTheyEnded_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("blocks");
        const QString ls = QStringLiteral("tool:Bash:ls:completed:a.txt\n");
        const QString answer = QStringLiteral("You said: hi");
        const QString failed = QStringLiteral("file:patched.txt:failed");
        const QString declined = QStringLiteral("tool:Bash:rm -rf build:denied:");
        QTest::newRow("failed change, then the answer")
            << QByteArray("failed-change") << QStringList { ls, failed, answer };
        QTest::newRow("answer, then a declined command")
            << QByteArray("answer,declined-command") << QStringList { ls, answer, declined };
        QTest::newRow("two failed changes around a declined command")
            << QByteArray("failed-change,declined-command,failed-change,answer")
            << QStringList { ls, failed, declined, failed, answer };
        QTest::newRow("answer growing") << QByteArray("message-updates") << QStringList { ls, answer };
        QTest::newRow("web search, then the answer growing")
            << QByteArray("web-search,message-updates")
            << QStringList { ls, QStringLiteral("tool:web_search:qt 6.4 release date:completed:"), answer };
    }
    void zevevItemsKeepHowTheyEnded()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, blocks);
        freshHome(
            QStringLiteral("zevev-items-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), mode);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/zevev-items.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Zevev));
        const QString id = fakes.store->startSession(AgentPlatform::Zevev, repository(), ChatMode::Agent);
        auto shown = [&fakes, &id] {
            QStringList shown;
            for (const ChatBlock& block : fakes.store->session(id)->messages.last().blocks) {
                if (const FileChange* change = block.fileChange())
                    shown.append(QStringLiteral("file:") + change->path + QLatin1Char(':') + change->status);
                else
                    shown.append(blocksOf(ChatMessage { {}, ChatRole::Assistant, { block }, {}, {} }));
            }
            return shown;
        };
        QVERIFY(!fakes.answerTo(id, QStringLiteral("hi")).isEmpty());
        QCOMPARE(shown(), blocks);
        QCOMPARE(fakes.store->session(id)->messages.last().textContent(), QStringLiteral("You said: hi"));
        QCOMPARE(fakes.store->session(id)->lastError, std::nullopt);

        // Saved as shown.
        fakes.restart();
        QCOMPARE(shown(), blocks);
    }

    // Each message of Zevev's, and each stretch of Cursor's text, is a
    // paragraph of its own, as the programs show them.
    void agentsSeparateTheirMessages_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("zevev: a message, then the answer")
            << AgentPlatform::Zevev << QByteArray("message,answer")
            << QStringList { QStringLiteral("tool:Bash:ls:completed:a.txt\n"),
                   QStringLiteral("Looking at the files.\n\nYou said: hi") };
        QTest::newRow("zevev: the answer, then a message")
            << AgentPlatform::Zevev << QByteArray("answer,message")
            << QStringList { QStringLiteral("tool:Bash:ls:completed:a.txt\n"),
                   QStringLiteral("You said: hi\n\nLooking at the files.") };
        QTest::newRow("cursor: three stretches")
            << AgentPlatform::Cursor << QByteArray("text,text")
            << QStringList { QStringLiteral("Step 0. \n\nStep 1. \n\nThe server is up.") };
    }
    void agentsSeparateTheirMessages()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, blocks);
        freshHome(
            QStringLiteral("paragraphs-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), mode);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/paragraphs.ini"));
        QVERIFY(fakes.finds(platform));
        ChatStore& store = *fakes.store;
        const QString id = store.startSession(platform, repository(), ChatMode::Agent);
        const Status sent = store.send(QStringLiteral("hi"), id);
        QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.error()));
        QTRY_VERIFY_WITH_TIMEOUT(!store.isSending(id), 20000);
        QCOMPARE(store.session(id)->lastError.value_or(QString()), QString());
        QCOMPARE(blocksOf(store.session(id)->messages.last()), blocks);
        fakes.restart();
        QCOMPARE(blocksOf(fakes.store->session(id)->messages.last()), blocks);
    }

    // The threads the program keeps in its database, where today's program
    // keeps it, are listed in the history of a new installation and open
    // with their messages.
    void zevevThreadsOfTheProgramAreListed_data()
    {
        QTest::addColumn<QString>("sqliteHome"); // below the test's folder; empty: the program's default
        QTest::newRow("today's layout") << QString();
        QTest::newRow("moved by the environment") << QStringLiteral("zevev-db");
    }
    void zevevThreadsOfTheProgramAreListed()
    {
        QFETCH(QString, sqliteHome);
        const QString name = QStringLiteral("zevev-listed-") + QString::number(QTest::currentDataTag()[0]);
        freshHome(name);
        if (!sqliteHome.isEmpty())
            qputenv("ZEVEV_SQLITE_HOME", QFile::encodeName(m_root.path() + u'/' + name + u'/' + sqliteHome));
        const auto unset = qScopeGuard([] { qunsetenv("ZEVEV_SQLITE_HOME"); });
        {
            StoreWithFakes fakes(m_root.path() + u'/' + name + QStringLiteral(".ini"));
            QVERIFY(fakes.finds(AgentPlatform::Zevev));
            const QString id = fakes.store->startSession(AgentPlatform::Zevev, repository(), ChatMode::Ask);
            QVERIFY(!fakes.answerTo(id, QStringLiteral("hi")).isEmpty());
        }
        // Another installation: no conversations of its own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + u'/' + name + QStringLiteral("/data-2")));
        StoreWithFakes fresh(m_root.path() + u'/' + name + QStringLiteral("-2.ini"));
        QTRY_VERIFY_WITH_TIMEOUT(!fresh.store->isLoadingProviderHistory(), 20000);
        const QString imported = ChatStore::historyIdPrefix + QStringLiteral("fake-thread");
        QVERIFY(fresh.store->session(imported));
        fresh.store->selectSession(imported);
        QTRY_VERIFY_WITH_TIMEOUT(fresh.store->hydratingHistorySessionIDs().isEmpty(), 20000);
        QStringList messages;
        for (const ChatMessage& message : fresh.store->session(imported)->messages)
            messages.append(ChatRoles::rawValue(message.role) + u':' + message.textContent());
        QCOMPARE(messages, (QStringList { QStringLiteral("user:hi"), QStringLiteral("assistant:You said: hi") }));
    }

    // A Cursor chat shows the answer once, though the program streams it and
    // then repeats it whole, and its tool call as one finished, named block.
    void cursorChatShowsEachThingOnce()
    {
        freshHome(QStringLiteral("cursor"));
        Settings settings(m_root.path() + QStringLiteral("/cursor.ini"), nullptr);
        CLIDiscovery discovery({ { QStringLiteral(VANTREL_FAKES_DIR) }, {}, 20s }, nullptr);
        ChatStore store(settings, discovery, ChatStore::standardBackends(discovery));
        store.waitForHistory();
        QTRY_VERIFY_WITH_TIMEOUT(store.availability().value(AgentPlatform::Cursor).authed, 20000);
        const QString id = store.startSession(AgentPlatform::Cursor, repository(), ChatMode::Ask);
        QVERIFY(store.send(QStringLiteral("hi"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(store.session(id)->status, ChatSessionStatus::Idle, 20000);
        const ChatSession session = *store.session(id);
        QCOMPARE(blocksOf(session.messages.last()),
            (QStringList { QStringLiteral("Reading the request."), QStringLiteral("You said: hi"),
                QStringLiteral("tool:Bash:git status:completed:clean\n") }));
        QCOMPARE(session.messages.last().textContent(), QStringLiteral("You said: hi"));
        QCOMPARE(session.providerSessionId, QStringLiteral("fake-chat"));
    }

    // A Cursor turn that left a server running in the background reads as
    // done with its answer; the chat says what still runs, the next prompt
    // is answered beside it, and the user stops it.
    void cursorBackgroundShellLeavesTheChatFree()
    {
        freshHome(QStringLiteral("cursor-background"), "text,background");
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/cursor-background.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Cursor));
        ChatStore& store = *fakes.store;
        QSignalSpy changes(&store, &ChatStore::backgroundWorkChanged);
        const QString id = store.startSession(AgentPlatform::Cursor, repository(), ChatMode::Agent);
        const QString told = QStringLiteral(
            "Still running in the background: npm run dev. It keeps running until you stop it or quit Vantrel.");
        QCOMPARE(
            blocksOf(ChatMessage { {}, ChatRole::Assistant, fakes.answerTo(id, QStringLiteral("start it")), {}, {} }),
            (QStringList { QStringLiteral("Step 0. "),
                QStringLiteral("tool:Bash:npm run dev:completed:Running in the background."),
                QStringLiteral("The server is up."), QString() }));
        const ChatBlock last = store.session(id)->messages.last().blocks.last();
        QVERIFY(last.activity());
        QCOMPARE(last.activity()->actions, QStringList { told });
        QCOMPARE(store.backgroundWork(id), QStringList { QStringLiteral("npm run dev") });
        QVERIFY(!changes.isEmpty());

        QCOMPARE(
            blocksOf(ChatMessage { {}, ChatRole::Assistant, fakes.answerTo(id, QStringLiteral("is it up?")), {}, {} }),
            (QStringList { QStringLiteral("Reading the request."), QStringLiteral("You said: is it up?"),
                QStringLiteral("tool:Bash:git status:completed:clean\n") }));
        QCOMPARE(store.backgroundWork(id), QStringList { QStringLiteral("npm run dev") });

        store.stopBackgroundWork(id);
        QTRY_COMPARE_WITH_TIMEOUT(store.backgroundWork(id), QStringList(), 10000);
        QCOMPARE(store.session(id)->status, ChatSessionStatus::Idle);
        QCOMPARE(store.session(id)->lastError, std::nullopt);
    }

    // Each answer stays whole under its prompt, on screen and in the saved
    // history, whatever else the program writes: a turn it runs on its own
    // shows as an answer of its own, above the prompt when it ran before the
    // program took the prompt (begun as the prompt came, or waiting on a
    // resume) and after the last answer when it ran between turns; the end
    // of a task inside a turn, or of a sub-agent's between turns, starts
    // nothing.
    void claudeBackgroundTaskTurns_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QStringList>("messages");
        const QString background = QStringLiteral("agent:The background build finished: 42 tests passed.");
        QTest::newRow("during the prompt's turn")
            << QByteArray("background-task") << QStringList { QStringLiteral("one"), QStringLiteral("two") }
            << QStringList { background, QStringLiteral("user:one"), QStringLiteral("agent:You said: one"), background,
                   QStringLiteral("user:two"), QStringLiteral("agent:You said: two") };
        QTest::newRow("between turns") << QByteArray("idle-notification") << QStringList { QStringLiteral("one") }
                                       << QStringList { QStringLiteral("user:one"),
                                              QStringLiteral("agent:You said: one"), background };
        QTest::newRow("waiting on a resume")
            << QByteArray("resume-notification") << QStringList { QStringLiteral("one"), QStringLiteral("two") }
            << QStringList { QStringLiteral("user:one"), QStringLiteral("agent:You said: one"),
                   QStringLiteral("user:two"), QStringLiteral("agent:You said: two") };
        QTest::newRow("waiting with text on a resume")
            << QByteArray("resume-notification-text") << QStringList { QStringLiteral("one"), QStringLiteral("two") }
            << QStringList { QStringLiteral("user:one"), QStringLiteral("agent:You said: one"),
                   QStringLiteral("agent:BGRESUME: lint finished while you were away"), QStringLiteral("user:two"),
                   QStringLiteral("agent:You said: two") };
        QTest::newRow("a foreground sub-agent")
            << QByteArray("subagent") << QStringList { QStringLiteral("one") }
            << QStringList { QStringLiteral("user:one"), QStringLiteral("agent:You said: one") };
        QTest::newRow("a background command ending mid-turn")
            << QByteArray("background-mid-turn") << QStringList { QStringLiteral("one"), QStringLiteral("two") }
            << QStringList { QStringLiteral("user:one"), QStringLiteral("agent:Started the tests.\n\nYou said: one"),
                   QStringLiteral("user:two"), QStringLiteral("agent:Started the tests.\n\nYou said: two") };
        QTest::newRow("a sub-agent's task ending between turns")
            << QByteArray("subagent-notification") << QStringList { QStringLiteral("one"), QStringLiteral("two") }
            << QStringList { QStringLiteral("user:one"), QStringLiteral("agent:You said: one"),
                   QStringLiteral("user:two"), QStringLiteral("agent:You said: two") };
    }
    void claudeBackgroundTaskTurns()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, prompts);
        QFETCH(QStringList, messages);
        freshHome(QStringLiteral("background-") + QString::fromLatin1(mode), mode);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/background.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        std::unique_ptr<ChatStore>& store = fakes.store;
        const QString id = fakes.startClaudeChat();
        auto shown = [&fakes, &id] { return fakes.shown(id); };
        for (const QString& prompt : std::as_const(prompts)) {
            QVERIFY(store->send(prompt, id).ok());
            QTRY_COMPARE_WITH_TIMEOUT(store->session(id)->status, ChatSessionStatus::Idle, 20000);
            // This fake ends after each turn, so that the next one resumes;
            // a prompt written while it is still ending would reach no one.
            if (mode.startsWith("resume-notification"))
                QTRY_COMPARE_WITH_TIMEOUT(fakes.claude->processId(id), -1, 20000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown(), messages, 20000);
        QCOMPARE(store->session(id)->lastError, std::nullopt);

        // Saved as shown.
        const QStringList before = shown();
        fakes.restart();
        QCOMPARE(shown(), before);
        qunsetenv("VANTREL_FAKE_MODE");
    }

    // Since 2.1.348 a sub-agent works in the background after the prompt's
    // turn has ended. Its calls and its request belong to the Agent call that
    // started it, in the answer that holds that call; the chat stays free:
    // the user sends while it works, and answers its request whether it
    // comes between turns or during the next prompt's turn. What runs in the
    // background is said until its task ends.
    void claudeBackgroundSubAgentLeavesTheChatFree_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QStringList>("messages");
        const QString launched = QStringLiteral("agent:Started a sub-agent.");
        const QString passed = QStringLiteral("agent:The sub-agent reports: The checks passed.");
        const QString skipped = QStringLiteral("agent:The sub-agent reports: The checks were not run.");
        const QString one = QStringLiteral("user:one");
        const QString two = QStringLiteral("user:two");
        const QString answer = QStringLiteral("agent:You said: two");
        QTest::newRow("asks between turns, approved")
            << QByteArray("background-subagent") << true << QStringList { one, launched, passed, two, answer };
        QTest::newRow("asks between turns, denied")
            << QByteArray("background-subagent") << false << QStringList { one, launched, skipped, two, answer };
        QTest::newRow("asks during the next prompt's turn") << QByteArray("background-subagent-next-turn") << true
                                                            << QStringList { one, launched, two, answer, passed };
    }
    void claudeBackgroundSubAgentLeavesTheChatFree()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, approve);
        QFETCH(QStringList, messages);
        const QString log = freshHome(
            QStringLiteral("subagent-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), mode);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/subagent.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        ChatStore& store = *fakes.store;
        const QString id = fakes.startClaudeChat();
        const QString agentCall = QStringLiteral("toolu_Agent_01");
        // The block of the launching answer that `find` picks, once it is there.
        auto inLaunch = [&store, &id](auto find) -> const ChatBlock* {
            const QList<ChatMessage>& shown = store.session(id)->messages;
            if (shown.size() < 2)
                return nullptr;
            for (const ChatBlock& block : shown.at(1).blocks) {
                if (find(block))
                    return &block;
            }
            return nullptr;
        };
        auto subAgentCall = [&](const ChatBlock& block) {
            return block.toolCall() && block.toolCall()->id == QLatin1String("toolu_sub_check")
                && block.toolCall()->parentId == agentCall;
        };
        auto request = [](const ChatBlock& block) {
            return block.permissionRequest() && block.permissionRequest()->id == QLatin1String("perm-sub-1");
        };

        QVERIFY(store.send(QStringLiteral("one"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(inLaunch(subAgentCall), 20000);
        QCOMPARE(store.session(id)->status, ChatSessionStatus::Idle);
        QVERIFY(!store.isSending(id));
        QCOMPARE(store.backgroundWork(id), QStringList { QStringLiteral("Survey the tests") });
        if (mode == "background-subagent") {
            QTRY_VERIFY_WITH_TIMEOUT(inLaunch(request), 20000);
            QVERIFY(inLaunch(request)->permissionRequest()->isOpen());
            QCOMPARE(store.session(id)->status, ChatSessionStatus::Idle);
        }
        // The prompt is taken while the sub-agent works (and waits).
        const Status sent = store.send(QStringLiteral("two"), id);
        QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.error()));
        QTRY_VERIFY_WITH_TIMEOUT(inLaunch(request), 20000);
        store.respond(QStringLiteral("perm-sub-1"), approve, id);
        QCOMPARE(inLaunch(request)->permissionRequest()->response,
            approve ? ApprovalResponse::Approved : ApprovalResponse::Denied);

        QTRY_COMPARE_WITH_TIMEOUT(fakes.shown(id), messages, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(store.session(id)->status, ChatSessionStatus::Idle, 20000);
        QCOMPARE(store.session(id)->lastError, std::nullopt);
        const ToolCall call = *inLaunch(subAgentCall)->toolCall();
        QCOMPARE(call.status, approve ? ToolCallStatus::Completed : ToolCallStatus::Denied);
        QCOMPARE(call.result.value_or(QString()),
            approve ? QStringLiteral("12 checks passed")
                    : QStringLiteral("The user doesn't want to proceed with this tool use."));
        QTRY_COMPARE_WITH_TIMEOUT(store.backgroundWork(id), QStringList(), 20000);

        // The program got one answer to the sub-agent's request, the one given.
        QStringList answers;
        for (const QJsonObject& record : ChatTestSupport::readLog(log)) {
            const QJsonObject line = QJsonDocument::fromJson(record.value(QStringLiteral("stdin")).toString().toUtf8())
                                         .object()
                                         .value(QStringLiteral("response"))
                                         .toObject();
            if (line.value(QStringLiteral("request_id")) == QStringLiteral("perm-sub-1"))
                answers.append(
                    line.value(QStringLiteral("response")).toObject().value(QStringLiteral("behavior")).toString());
        }
        QCOMPARE(answers, QStringList { approve ? QStringLiteral("allow") : QStringLiteral("deny") });

        // Saved as shown.
        const QStringList before = fakes.shown(id);
        fakes.restart();
        QCOMPARE(fakes.shown(id), before);
        qunsetenv("VANTREL_FAKE_MODE");
    }

    // A sub-agent's request that the program takes back between turns, or
    // whose sub-agent is reported stopped, no longer waits: its card says so,
    // nothing waits for the user, and a late Approve sends nothing.
    void claudeSubAgentRequestEndsBetweenTurns_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("withdrawn") << QByteArray("background-subagent-withdrawn");
        QTest::newRow("sub-agent stopped") << QByteArray("background-subagent-stopped");
    }
    void claudeSubAgentRequestEndsBetweenTurns()
    {
        QFETCH(QByteArray, mode);
        const QString log = freshHome(
            QStringLiteral("gone-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), mode);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/gone.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        ChatStore& store = *fakes.store;
        const QString id = fakes.startClaudeChat();
        // Through `fakes`: restart() replaces the store.
        auto card = [&fakes, &id]() -> std::optional<PermissionRequest> {
            for (const ChatMessage& message : fakes.store->session(id)->messages) {
                for (const ChatBlock& block : message.blocks) {
                    if (block.permissionRequest() && block.permissionRequest()->id == QLatin1String("perm-sub-1"))
                        return *block.permissionRequest();
                }
            }
            return std::nullopt;
        };
        QVERIFY(store.send(QStringLiteral("one"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(card().has_value(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!card()->isOpen(), 20000);
        QVERIFY(card()->withdrawn);
        QVERIFY(!openRequestIn(*store.session(id)));
        QTRY_COMPARE_WITH_TIMEOUT(store.session(id)->status, ChatSessionStatus::Idle, 20000);
        store.respond(QStringLiteral("perm-sub-1"), true, id);
        QVERIFY(!card()->response);
        // Whatever the app wrote reached the fake's log before its next prompt.
        QVERIFY(store.send(QStringLiteral("two"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(ChatTestSupport::stdinLines(log).size() >= 2, 20000);
        QVERIFY(ChatTestSupport::controlResponse(log, QStringLiteral("perm-sub-1")).isEmpty());
        fakes.restart();
        QVERIFY(!card()->isOpen());
        qunsetenv("VANTREL_FAKE_MODE");
    }

    // Today's Claude leaves plan mode once the user approves the plan, and
    // says so; the chat follows, keeps it, and starts the program again in
    // that mode after a Stop, a quit or a crash, so the plan is not undone.
    void claudePlanApprovedStaysApproved_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("stopped") << QStringLiteral("stop");
        QTest::newRow("quit") << QStringLiteral("quit");
        QTest::newRow("crashed") << QStringLiteral("crash");
    }
    void claudePlanApprovedStaysApproved()
    {
        QFETCH(QString, end);
        const QString log = freshHome(QStringLiteral("plan-") + end);
        qputenv("VANTREL_FAKE_REPLAY", QFile::encodeName(recording(QStringLiteral("plan-approve-then-stop"))));
        qputenv(
            "VANTREL_FAKE_REPLAY_RESUMED", QFile::encodeName(recording(QStringLiteral("plan-approved-next-process"))));
        const auto replayOff = qScopeGuard([] {
            qunsetenv("VANTREL_FAKE_REPLAY");
            qunsetenv("VANTREL_FAKE_REPLAY_RESUMED");
        });
        const QList<QJsonObject> recorded
            = ChatTestSupport::recordedReplies(recording(QStringLiteral("plan-approve-then-stop")));
        const QList<QJsonObject> recordedNext
            = ChatTestSupport::recordedReplies(recording(QStringLiteral("plan-approved-next-process")));
        QCOMPARE(recorded.size(), 3);
        QCOMPARE(recordedNext.size(), 3);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/plan-") + end + QStringLiteral(".ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat(ChatMode::Plan);

        QVERIFY(fakes.store->send(QStringLiteral("approve then stop"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest plan = *openRequestIn(*fakes.store->session(id));
        QVERIFY(plan.proposesPlan());
        fakes.store->respond(plan.id, true, id);
        // The program got the answer of the recording, the plan as proposed.
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, plan.id).isEmpty(), 20000);
        QCOMPARE(ChatTestSupport::controlResponse(log, plan.id), recorded.at(1));
        QTRY_COMPARE_WITH_TIMEOUT(fakes.store->session(id)->status, ChatSessionStatus::Idle, 20000);
        QVERIFY(fakes.shown(id).last().contains(QStringLiteral("PLAN DONE: after the plan.")));
        const QList<ChatBlock> answer = fakes.store->session(id)->messages.at(1).blocks;
        QVERIFY(std::any_of(answer.cbegin(), answer.cend(), [](const ChatBlock& block) {
            return block.activity() && block.activity()->actions.contains(QStringLiteral("Claude left plan mode."));
        }));
        QCOMPARE(fakes.store->session(id)->mode, ChatMode::Agent);
        // Kept with the chat at once, as a crash would find it.
        auto savedMode = [&id]() -> std::optional<ChatMode> {
            for (const ChatSession& saved : ChatSessionPersistence::readAll()) {
                if (saved.id == id)
                    return saved.mode;
            }
            return std::nullopt;
        };
        QTRY_COMPARE_WITH_TIMEOUT(savedMode(), std::optional(ChatMode::Agent), 20000);

        // The next prompt's turn, cut short.
        QVERIFY(fakes.store->send(QStringLiteral("start implementing"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(ChatTestSupport::stdinLines(log).size(), 3, 20000);
        QCOMPARE(ChatTestSupport::stdinLines(log).at(2).value(QStringLiteral("message")),
            recorded.at(2).value(QStringLiteral("message")));
        if (end == QLatin1String("stop"))
            fakes.store->interrupt(id);
        else
            fakes.restart();
        QCOMPARE(fakes.store->session(id)->mode, ChatMode::Agent);

        // The program starts again in the mode it left plan mode for.
        QVERIFY(fakes.store->send(QStringLiteral("go on with the file"), id).ok());
        QTRY_COMPARE_WITH_TIMEOUT(starts(log).size(), 2, 20000);
        const QStringList arguments = starts(log).at(1);
        const qsizetype modeAt = arguments.indexOf(QStringLiteral("--permission-mode"));
        QVERIFY(modeAt >= 0);
        QCOMPARE(arguments.value(modeAt + 1), QStringLiteral("default"));
        QCOMPARE(arguments.mid(arguments.indexOf(QStringLiteral("--resume"))),
            (QStringList { QStringLiteral("--resume"), QStringLiteral("7e79bd2d-dfab-4de9-b64c-c5527917eb4c") }));
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest write = *openRequestIn(*fakes.store->session(id));
        QCOMPARE(write.toolName, QStringLiteral("Write"));
        fakes.store->respond(write.id, false, id);
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, write.id).isEmpty(), 20000);
        QCOMPARE(ChatTestSupport::controlResponse(log, write.id), recordedNext.at(1));
        QTRY_COMPARE_WITH_TIMEOUT(fakes.store->session(id)->status, ChatSessionStatus::Idle, 20000);
        QCOMPARE(fakes.store->session(id)->mode, ChatMode::Agent);
        fakes.restart();
        QCOMPARE(fakes.store->session(id)->mode, ChatMode::Agent);
    }

    // What the user answered is on disk by the time the program has it, so
    // a crash right after the answer finds the answer the agent acted on.
    void answersAreOnDiskBeforeTheAgentHasThem_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("command approved") << QByteArray("permission") << true << QStringList();
        QTest::newRow("command denied") << QByteArray("permission") << false << QStringList();
        QTest::newRow("questions answered")
            << QByteArray("question") << true << QStringList { QStringLiteral("SQLite"), QStringLiteral("Lint") };
        QTest::newRow("plan approved") << QByteArray("plan") << true << QStringList();
    }
    void answersAreOnDiskBeforeTheAgentHasThem()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, approve);
        QFETCH(QStringList, answers);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString log = freshHome(QStringLiteral("answer-") + tag, mode);
        // Nothing reaches the disk by the quiet period while the test looks.
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/answer-") + tag + QStringLiteral(".ini"),
            ChatStore::Options { 600s, 600s, 80, 600s });
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat(mode == "plan" ? ChatMode::Plan : ChatMode::Agent);
        QVERIFY(fakes.store->send(QStringLiteral("go"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest asked = *openRequestIn(*fakes.store->session(id));
        fakes.store->respond(asked.id, approve, id, { answers, std::nullopt });

        // The moment the program has the answer, the file holds it.
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, asked.id).isEmpty(), 20000);
        std::optional<PermissionRequest> saved;
        for (const ChatSession& session : ChatSessionPersistence::readAll()) {
            for (const ChatMessage& message : session.messages) {
                for (const ChatBlock& block : message.blocks) {
                    if (block.permissionRequest() && block.permissionRequest()->id == asked.id)
                        saved = *block.permissionRequest();
                }
            }
        }
        QVERIFY(saved.has_value());
        QCOMPARE(saved->response, approve ? ApprovalResponse::Approved : ApprovalResponse::Denied);
        QCOMPARE(saved->answers, answers);
        QCOMPARE(ChatTestSupport::controlResponse(log, asked.id)
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("behavior"))
                     .toString(),
            approve ? QStringLiteral("allow") : QStringLiteral("deny"));
        qunsetenv("VANTREL_FAKE_MODE");
    }

    // A crash at any moment after the user answers (the app killed, the
    // history read back as the disk held it then): the call agrees with its
    // card, and the program got that answer once the disk held it.
    void answeredCallAgreesWithItsCardAfterACrash_data()
    {
        QTest::addColumn<QString>("replay"); // a recording, or none for the fake's mode
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("Bash") << QStringLiteral("claude-2.1.351/bash-approve-then-run") << QByteArray()
                              << QStringLiteral("Bash") << QStringList();
        QTest::newRow("question") << QStringLiteral("claude-2.1.348/ask_allow_answers") << QByteArray()
                                  << QStringLiteral("AskUserQuestion") << QStringList { QStringLiteral("SQLite") };
        QTest::newRow("sub-agent's Bash")
            << QString() << QByteArray("background-subagent") << QStringLiteral("Bash") << QStringList();
    }
    void answeredCallAgreesWithItsCardAfterACrash()
    {
        QFETCH(QString, replay);
        QFETCH(QByteArray, mode);
        QFETCH(QString, tool);
        QFETCH(QStringList, answers);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u'\'');
        const QString log = freshHome(QStringLiteral("crash-") + tag, mode);
        if (!replay.isEmpty())
            qputenv("VANTREL_FAKE_REPLAY",
                QFile::encodeName(
                    QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/") + replay + QStringLiteral(".jsonl")));
        const auto replayOff = qScopeGuard([] {
            qunsetenv("VANTREL_FAKE_REPLAY");
            qunsetenv("VANTREL_FAKE_MODE");
        });
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/crash-") + tag + QStringLiteral(".ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat();
        QVERIFY(fakes.store->send(QStringLiteral("go"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest asked = *openRequestIn(*fakes.store->session(id));
        QCOMPARE(asked.toolName, tool);

        // What the disk holds at each moment from the answer until the
        // program has gone on past it, beside whether the program had it.
        struct Moment {
            bool delivered;
            QHash<QString, QByteArray> files;
        };
        QList<Moment> moments;
        const QDir chats(ChatSessionPersistence::chatsFolderPath());
        auto look = [&] {
            Moment moment { !ChatTestSupport::controlResponse(log, asked.id).isEmpty(), {} };
            for (const QFileInfo& entry : chats.entryInfoList(QDir::Files | QDir::Hidden)) {
                QFile file(entry.filePath());
                if (file.open(QIODevice::ReadOnly))
                    moment.files.insert(entry.fileName(), file.readAll());
            }
            if (moments.isEmpty() || moments.last().files != moment.files
                || moments.last().delivered != moment.delivered)
                moments.append(moment);
        };
        QTimer looking;
        connect(&looking, &QTimer::timeout, this, look);
        QElapsedTimer sinceAnswer;
        fakes.store->respond(asked.id, true, id, { answers, std::nullopt });
        sinceAnswer.start();
        look();
        looking.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(sinceAnswer.elapsed() > 700 && !fakes.store->hasPendingSave()
                && ChatTestSupport::controlResponse(log, asked.id).value(QStringLiteral("response")).isObject(),
            20000);
        looking.stop();
        look();
        QCOMPARE(ChatTestSupport::controlResponse(log, asked.id)
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("behavior"))
                     .toString(),
            QStringLiteral("allow"));
        QVERIFY(moments.last().delivered);

        fakes.store->shutdown();
        qunsetenv("VANTREL_FAKE_REPLAY");
        for (qsizetype m = 0; m < moments.size(); ++m) {
            const Moment& moment = moments.at(m);
            // The store of the moment before goes first: whatever it still saves as it ends must
            // not land over the files put back below.
            fakes.store.reset();
            for (const QFileInfo& entry : chats.entryInfoList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::remove(entry.filePath()));
            for (auto it = moment.files.cbegin(); it != moment.files.cend(); ++it)
                QVERIFY(PrivateFile::write(chats.filePath(it.key()), it.value()));
            fakes.restart();
            const QString at = QStringLiteral("moment %1 of %2").arg(m + 1).arg(moments.size());
            // On a busy machine the chat itself may not have been saved yet when the answer was given.
            const auto* session = fakes.store->session(id);
            if (!session) {
                QVERIFY2(!moment.delivered, qPrintable(at + QStringLiteral(": the chat is not on disk")));
                continue;
            }
            std::optional<PermissionRequest> card;
            std::optional<ToolCall> call;
            for (const ChatMessage& message : session->messages) {
                for (const ChatBlock& block : message.blocks) {
                    if (block.permissionRequest() && block.permissionRequest()->id == asked.id)
                        card = *block.permissionRequest();
                    else if (block.toolCall() && block.toolCall()->name == tool
                        && block.toolCall()->summary == asked.summary)
                        call = *block.toolCall();
                }
            }
            // Not on disk yet: nor with the program.
            QVERIFY2(card || !moment.delivered, qPrintable(at));
            if (!card)
                continue;
            QVERIFY2(call, qPrintable(at));
            if (moment.delivered)
                QVERIFY2(card->response == ApprovalResponse::Approved, qPrintable(at));
            if (card->response == ApprovalResponse::Approved) {
                QVERIFY2(call->status == ToolCallStatus::Approved || call->status == ToolCallStatus::Completed,
                    qPrintable(at + QStringLiteral(": the call is ") + ToolCallStatuses::rawValue(call->status)));
                QCOMPARE(card->answers, answers);
            } else {
                QVERIFY2(card->expired && call->status == ToolCallStatus::Pending, qPrintable(at));
            }
        }
    }

    // The app told to end (SIGTERM, a quit) just after an Approve: the
    // program is sent the answer before it is ended, and the chat saves
    // what it was sent, the call as approved.
    void answerReachesTheProgramBeforeItEnds()
    {
        const QString log = freshHome(QStringLiteral("quit-after-approve"));
        qputenv("VANTREL_FAKE_REPLAY",
            QFile::encodeName(
                QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.351/bash-approve-then-run.jsonl")));
        qputenv("VANTREL_FAKE_TERM", "finish-reading");
        const auto replayOff = qScopeGuard([] {
            qunsetenv("VANTREL_FAKE_REPLAY");
            qunsetenv("VANTREL_FAKE_TERM");
        });
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/quit-after-approve.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat();
        QVERIFY(fakes.store->send(QStringLiteral("SCRIPT:bash approve then sigterm at 0.1"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest asked = *openRequestIn(*fakes.store->session(id));
        fakes.store->respond(asked.id, true, id);
        fakes.store->shutdown();
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, asked.id).isEmpty(), 20000);
        QCOMPARE(ChatTestSupport::controlResponse(log, asked.id)
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("behavior"))
                     .toString(),
            QStringLiteral("allow"));
        qunsetenv("VANTREL_FAKE_REPLAY");
        fakes.restart();
        QStringList saved;
        for (const ChatBlock& block : fakes.store->session(id)->messages.last().blocks) {
            if (const ToolCall* call = block.toolCall())
                saved.append(call->name + u':' + ToolCallStatuses::rawValue(call->status));
            else if (const PermissionRequest* request = block.permissionRequest())
                saved.append(QStringLiteral("request:")
                    + (request->response ? ApprovalResponses::rawValue(*request->response) : QStringLiteral("-")));
        }
        QCOMPARE(saved, (QStringList { QStringLiteral("Bash:approved"), QStringLiteral("request:approved") }));
    }

    // Claude asks for two calls of the same command at once; the user
    // answers the second first. Each answer marks its own call, live, on disk
    // and in what the program ran, whether or not the requests name their
    // calls (without, they come in the order of the calls).
    void twoCallsOfOneCommandTakeTheirOwnAnswers_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::newRow("requests name their calls") << QStringLiteral("two-same-commands");
        QTest::newRow("requests without call ids") << QStringLiteral("two-same-commands-no-call-ids");
    }
    void twoCallsOfOneCommandTakeTheirOwnAnswers()
    {
        QFETCH(QString, recording);
        const QString log = freshHome(recording);
        qputenv("VANTREL_FAKE_REPLAY",
            QFile::encodeName(QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.351/") + recording
                + QStringLiteral(".jsonl")));
        const auto replayOff = qScopeGuard([] { qunsetenv("VANTREL_FAKE_REPLAY"); });
        StoreWithFakes fakes(m_root.path() + u'/' + recording + QStringLiteral(".ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat();
        QVERIFY(fakes.store->send(QStringLiteral("SCRIPT:two same commands"), id).ok());
        const auto blocks = [&fakes, &id] {
            QStringList shown;
            for (const ChatBlock& block : fakes.store->session(id)->messages.last().blocks) {
                if (const ToolCall* call = block.toolCall())
                    shown.append(call->id.section(u'_', 2).left(1) + u':' + ToolCallStatuses::rawValue(call->status));
                else if (const PermissionRequest* request = block.permissionRequest())
                    shown.append(request->id.left(1) + u':'
                        + (request->response ? ApprovalResponses::rawValue(*request->response) : QStringLiteral("-")));
            }
            return shown;
        };
        const QString first = QStringLiteral("11111111-0942-4d61-8c76-013da7f4d85a");
        const QString second = QStringLiteral("22222222-0942-4d61-8c76-013da7f4d85a");
        QTRY_VERIFY_WITH_TIMEOUT(blocks().contains(QStringLiteral("2:-")), 20000);
        fakes.store->respond(second, true, id);
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, second).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(blocks().contains(QStringLiteral("B:completed")), 20000);
        QCOMPARE(blocks(),
            (QStringList { QStringLiteral("A:pending"), QStringLiteral("B:completed"), QStringLiteral("1:-"),
                QStringLiteral("2:approved") }));
        fakes.store->respond(first, false, id);
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, first).isEmpty(), 20000);
        QCOMPARE(ChatTestSupport::controlResponse(log, first)
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("response"))
                     .toObject()
                     .value(QStringLiteral("behavior"))
                     .toString(),
            QStringLiteral("deny"));
        QTRY_COMPARE_WITH_TIMEOUT(fakes.store->session(id)->status, ChatSessionStatus::Idle, 20000);
        const QStringList answered { QStringLiteral("A:denied"), QStringLiteral("B:completed"),
            QStringLiteral("1:denied"), QStringLiteral("2:approved") };
        QCOMPARE(blocks().mid(0, 4), answered);
        qunsetenv("VANTREL_FAKE_REPLAY");
        fakes.restart();
        QCOMPARE(blocks().mid(0, 4), answered);
    }

    // A background task ends while the prompt's turn runs, and the program
    // runs a turn of its own about it, wherever in the prompt's turn it
    // comes (before it, after any of its lines, with pauses): the report is
    // an answer of its own above the prompt, and what the prompt's turn
    // wrote stays under the prompt; its request waits on and its answer
    // reaches the program.
    void ownTurnInsideThePromptsTurnTakesOnlyItsOwnLines_data()
    {
        QTest::addColumn<int>("after"); // the prompt's turn's lines before the own turn
        QTest::addColumn<bool>("pauses");
        for (int after = 0; after <= 6; ++after) {
            QTest::addRow("after %d lines", after) << after << false;
            QTest::addRow("after %d lines, with pauses", after) << after << true;
        }
    }
    void ownTurnInsideThePromptsTurnTakesOnlyItsOwnLines()
    {
        QFETCH(int, after);
        QFETCH(bool, pauses);
        const QString name = QStringLiteral("own-inside-%1-%2").arg(after).arg(pauses);
        const QString log = freshHome(name);
        QFile source(
            QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.351/own-turn-while-a-request-waits.jsonl"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The recording with its own turn moved: it comes after `after` of
        // the prompt's turn's own lines.
        QList<QByteArray> prompts;
        QList<QByteArray> own;
        bool inOwn = false;
        while (!source.atEnd()) {
            const QByteArray line = source.readLine().trimmed();
            if (line.contains("\"subtype\":\"task_notification\""))
                inOwn = true;
            (inOwn ? own : prompts).append(line);
            if (inOwn && line.contains("\"origin\""))
                inOwn = false;
        }
        QCOMPARE(own.size(), 5);
        if (pauses) {
            for (qsizetype i = own.size() - 1; i > 0; --i)
                own.insert(i, "<<< pause 0.05");
        }
        QList<QByteArray> lines;
        int written = 0;
        for (const QByteArray& line : std::as_const(prompts)) {
            if (after == 0 && written == 0 && line.startsWith('{'))
                lines += own;
            lines.append(line);
            if (line.startsWith('{') && ++written == after)
                lines += own;
        }
        const QString replay = m_root.path() + u'/' + name + QStringLiteral(".jsonl");
        QVERIFY(PrivateFile::write(replay, lines.join('\n') + '\n').ok());
        qputenv("VANTREL_FAKE_REPLAY", QFile::encodeName(replay));
        const auto replayOff = qScopeGuard([] { qunsetenv("VANTREL_FAKE_REPLAY"); });
        StoreWithFakes fakes(m_root.path() + u'/' + name + QStringLiteral(".ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat();
        const QString prompt = QStringLiteral("SCRIPT:bash approve then sigterm at 0.1");
        QVERIFY(fakes.store->send(prompt, id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest asked = *openRequestIn(*fakes.store->session(id));
        fakes.store->respond(asked.id, true, id);
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, asked.id).isEmpty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fakes.store->session(id)->status, ChatSessionStatus::Idle, 20000);
        const auto layout = [&fakes, &id] {
            QStringList shown;
            for (const ChatMessage& message : fakes.store->session(id)->messages) {
                QStringList parts;
                for (const ChatBlock& block : message.blocks) {
                    if (const ToolCall* call = block.toolCall())
                        parts.append(call->name + u':' + ToolCallStatuses::rawValue(call->status));
                    else if (const PermissionRequest* request = block.permissionRequest())
                        parts.append(QStringLiteral("request:")
                            + (request->response ? ApprovalResponses::rawValue(*request->response)
                                                 : QStringLiteral("-"))
                            + (request->expired ? QStringLiteral(":expired") : QString()));
                    else if (block.kind() == ChatBlock::Kind::Text)
                        parts.append(block.string());
                }
                shown.append((message.role == ChatRole::User ? QStringLiteral("user:") : QStringLiteral("agent:"))
                    + parts.join(u'|'));
            }
            return shown;
        };
        const QStringList expected { QStringLiteral("agent:EXTRA plain step 1."), QStringLiteral("user:") + prompt,
            QStringLiteral("agent:Bash:completed|request:approved|BASH DONE: ran.txt written.") };
        QCOMPARE(layout(), expected);
        qunsetenv("VANTREL_FAKE_REPLAY");
        fakes.restart();
        QCOMPARE(layout(), expected);
    }

    // The same recording with the two turns woven otherwise: the user
    // answers while the agent's own turn runs, two own turns, an own turn
    // whose end comes after the prompt's. Each line goes to the turn it
    // belongs to as far as the program's lines tell (a result's "origin"
    // tells whose end it is), the answer reaches the program and its call
    // runs, and the chat is idle once both turns ended.
    void ownTurnWovenIntoThePromptsTurn_data()
    {
        QTest::addColumn<QList<int>>("order"); // lines of the recording, from 1
        QTest::addColumn<QStringList>("expected");
        const QString prompt = QStringLiteral("user:SCRIPT:bash approve then sigterm at 0.1");
        const QString extra = QStringLiteral("agent:EXTRA plain step 1.");
        const QString answer = QStringLiteral("agent:Bash:completed|request:approved|BASH DONE: ran.txt written.");
        QTest::newRow("answered while the own turn runs")
            << QList<int> { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 12, 16, 17, 18 }
            << QStringList { extra, prompt, answer };
        QTest::newRow("two own turns")
            << QList<int> { 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 }
            << QStringList { extra, extra, prompt, answer };
        QTest::newRow("the prompt's turn ends first")
            << QList<int> { 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 18, 11, 12 }
            << QStringList { extra, prompt, QStringLiteral("agent:Bash:completed|request:approved") };
    }
    void ownTurnWovenIntoThePromptsTurn()
    {
        QFETCH(QList<int>, order);
        QFETCH(QStringList, expected);
        const QString name = QStringLiteral("own-woven-%1").arg(QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-').remove(u'\''));
        const QString log = freshHome(name);
        QFile source(
            QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.351/own-turn-while-a-request-waits.jsonl"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QList<QByteArray> recorded = source.readAll().split('\n');
        QList<QByteArray> lines;
        for (const int number : std::as_const(order))
            lines.append(recorded.at(number - 1));
        const QString replay = m_root.path() + u'/' + name + QStringLiteral(".jsonl");
        QVERIFY(PrivateFile::write(replay, lines.join('\n') + '\n').ok());
        qputenv("VANTREL_FAKE_REPLAY", QFile::encodeName(replay));
        const auto replayOff = qScopeGuard([] { qunsetenv("VANTREL_FAKE_REPLAY"); });
        StoreWithFakes fakes(m_root.path() + u'/' + name + QStringLiteral(".ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat();
        QVERIFY(fakes.store->send(QStringLiteral("SCRIPT:bash approve then sigterm at 0.1"), id).ok());
        QTRY_VERIFY_WITH_TIMEOUT(openRequestIn(*fakes.store->session(id)).has_value(), 20000);
        const PermissionRequest asked = *openRequestIn(*fakes.store->session(id));
        fakes.store->respond(asked.id, true, id);
        QTRY_VERIFY_WITH_TIMEOUT(!ChatTestSupport::controlResponse(log, asked.id).isEmpty(), 20000);
        // Both turns ended: the program waits for its next prompt.
        QTRY_VERIFY_WITH_TIMEOUT(ChatTestSupport::readLog(log).size() > 0
                && fakes.store->session(id)->status == ChatSessionStatus::Idle
                && conversationLayout(*fakes.store->session(id)).size() == expected.size(),
            20000);
        QCOMPARE(conversationLayout(*fakes.store->session(id)), expected);
        qunsetenv("VANTREL_FAKE_REPLAY");
        fakes.restart();
        QCOMPARE(conversationLayout(*fakes.store->session(id)), expected);
    }

    // Claude 2.1.351 refuses a command the mode does not allow and ends the
    // turn "success" with the error flag: the answer shows once, with the
    // program's warning, and the chat did not fail.
    void claudeRefusedActionIsAWarning()
    {
        const QString log = freshHome(QStringLiteral("refused"));
        qputenv("VANTREL_FAKE_REPLAY",
            QFile::encodeName(
                QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.351/bash-in-plan-mode.jsonl")));
        const auto replayOff = qScopeGuard([] { qunsetenv("VANTREL_FAKE_REPLAY"); });
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/refused.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        const QString id = fakes.startClaudeChat(ChatMode::Ask);
        const QList<ChatBlock> answer = fakes.answerTo(id, QStringLiteral("SCRIPT:bash in plan mode"));
        QStringList shown;
        for (const ChatBlock& block : answer) {
            if (const ToolCall* call = block.toolCall())
                shown.append(QStringLiteral("tool:") + call->name + u':' + ToolCallStatuses::rawValue(call->status));
            else if (block.kind() == ChatBlock::Kind::Activity)
                shown.append(QStringLiteral("notice:") + block.activity()->actions.join(u'|').left(40));
            else if (block.kind() == ChatBlock::Kind::Error)
                shown.append(QStringLiteral("error:") + block.string());
            else if (block.kind() == ChatBlock::Kind::Text)
                shown.append(QStringLiteral("text:") + block.string());
        }
        QCOMPARE(shown,
            (QStringList { QStringLiteral("tool:Bash:failed"),
                QStringLiteral("notice:Auto mode can't check actions in this se"),
                QStringLiteral("text:BASH DONE: after the command.") }));
        QCOMPARE(fakes.store->session(id)->status, ChatSessionStatus::Idle);
        QCOMPARE(fakes.store->session(id)->lastError, std::nullopt);
    }

    // The end of a background task of the main agent's, wherever it comes
    // in a turn, once or twice, also while an approval waits, leaves the
    // answer whole under its prompt, on screen and in the saved history.
    void claudeNotificationsInsideATurn_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("after"); // lines of the answer before each notification
        QTest::addColumn<QString>("answer");
        const QString plain = QStringLiteral("You said: hi");
        for (int after = 0; after <= 4; ++after)
            QTest::addRow("after %d lines", after) << QByteArray() << QByteArray::number(after) << plain;
        QTest::newRow("twice") << QByteArray() << QByteArray("1,3") << plain;
        QTest::newRow("while an approval waits")
            << QByteArray("permission") << QByteArray("5") << QStringLiteral("You said: hi allowed");
        QTest::newRow("around an approval")
            << QByteArray("permission") << QByteArray("4,5,8") << QStringLiteral("You said: hi allowed");
    }
    void claudeNotificationsInsideATurn()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, after);
        QFETCH(QString, answer);
        freshHome(QStringLiteral("notify-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), mode);
        qputenv("VANTREL_FAKE_NOTIFY_AFTER", after);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/notify.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        std::unique_ptr<ChatStore>& store = fakes.store;
        const QString id = fakes.startClaudeChat();
        auto shown = [&fakes, &id] { return fakes.shown(id); };
        QVERIFY(store->send(QStringLiteral("hi"), id).ok());
        if (mode == "permission") {
            QTRY_COMPARE_WITH_TIMEOUT(store->session(id)->status, ChatSessionStatus::AwaitingApproval, 20000);
            store->respond(QStringLiteral("perm-1"), true, id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(store->session(id)->status, ChatSessionStatus::Idle, 20000);
        const QStringList expected { QStringLiteral("user:hi"), QStringLiteral("agent:") + answer };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 20000);
        QCOMPARE(store->session(id)->lastError, std::nullopt);
        fakes.restart();
        QCOMPARE(shown(), expected);
        qunsetenv("VANTREL_FAKE_NOTIFY_AFTER");
        qunsetenv("VANTREL_FAKE_MODE");
    }

    // What today's Claude writes for one prompt, as the answer keeps it:
    // narration as text in its place, paragraphs apart; a sub-agent's calls
    // under the main agent's call, which says what the sub-agent does.
    void claudeAnswerBlocks_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("narration") << QByteArray("narration")
                                   << QStringList { QStringLiteral("thinking:Let me check the flag's default."),
                                          QStringLiteral("text:NARR1: I'll look at the config and flip the flag.\n\n"
                                                         "NARR2: Change it in `config.toml`:\n\n```toml\nflag = "
                                                         "true\n```"),
                                          QStringLiteral("tool:toolu_read:Read:completed"),
                                          QStringLiteral("text:You said: hi") };
        QTest::newRow("narration on lines of their own")
            << QByteArray("narration-lines")
            << QStringList { QStringLiteral("thinking:Let me check the flag's default."),
                   QStringLiteral("text:NARR1: I'll look at the config and flip the flag.\n\n"
                                  "NARR2: Change it in `config.toml`:\n\n```toml\nflag = true\n```"),
                   QStringLiteral("tool:toolu_read:Read:completed"), QStringLiteral("text:You said: hi") };
        QTest::newRow("sub-agent") << QByteArray("subagent")
                                   << QStringList { QStringLiteral(
                                                        "tool:toolu_task:Task:completed:Find where the flag is set"),
                                          QStringLiteral("tool:toolu_grep:Grep:completed:under toolu_task"),
                                          QStringLiteral("tool:toolu_sub_read:Read:failed:under toolu_task"),
                                          QStringLiteral("text:You said: hi") };
    }
    void claudeAnswerBlocks()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, blocks);
        freshHome(QStringLiteral("blocks-") + QString::fromLatin1(mode), mode);
        StoreWithFakes fakes(m_root.path() + QStringLiteral("/blocks.ini"));
        QVERIFY(fakes.finds(AgentPlatform::Claude));
        ChatStore& store = *fakes.store;
        QDir().mkpath(Paths::home());
        const QString id = store.startSession(
            AgentPlatform::Claude, QUrl::fromLocalFile(Paths::home() + QStringLiteral("/")), ChatMode::Ask);
        QStringList shown;
        for (const ChatBlock& block : fakes.answerTo(id, QStringLiteral("hi"))) {
            if (const ToolCall* call = block.toolCall())
                shown.append(QStringLiteral("tool:") + call->id + u':' + call->name + u':'
                    + ToolCallStatuses::rawValue(call->status)
                    + (!call->parentId.isEmpty()
                            ? QStringLiteral(":under ") + call->parentId
                            : (call->name == QLatin1String("Task") ? u':' + call->summary : QString())));
            else
                shown.append(
                    (block.kind() == ChatBlock::Kind::Thinking ? QStringLiteral("thinking:") : QStringLiteral("text:"))
                    + block.string());
        }
        QCOMPARE(shown, blocks);
    }

private:
    // A home and data folder of the test's own (so no other test's history
    // is seen), with a fresh log of the fakes and their mode; returns the
    // log's path.
    QString freshHome(const QString& name, const QByteArray& mode = {})
    {
        const QString home = m_root.path() + QLatin1Char('/') + name;
        qputenv("HOME", QFile::encodeName(home + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
        const QString log = home + QStringLiteral("/agent.log");
        qputenv("VANTREL_FAKE_LOG", QFile::encodeName(log));
        if (mode.isEmpty())
            qunsetenv("VANTREL_FAKE_MODE");
        else
            qputenv("VANTREL_FAKE_MODE", mode);
        return log;
    }
    // A project folder inside a Git work tree, where Zevev agrees to work.
    static QUrl repository()
    {
        const QString folder = Paths::home() + QStringLiteral("/repo");
        QDir().mkpath(folder + QStringLiteral("/.git"));
        return QUrl::fromLocalFile(folder + QLatin1Char('/'));
    }

    QTemporaryDir m_root;
};

QTEST_GUILESS_MAIN(TestChatConversation)
#include "tst_chatconversation.moc"
