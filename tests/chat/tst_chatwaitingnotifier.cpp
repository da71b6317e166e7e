/*
 * Drives a chat store over a recording backend until a chat waits on a request, then compares what
 * a fake notifier was given with the expected title and body. Each data row runs between its own
 * init() and cleanup(), so no row sees the home folder, settings or chats of another. The row sets
 * the kind of request, who asks, whether the user is looking and whether notifications are on.
 */
#include "chat/chatevent.h"
#include "chat/chatstore.h"
#include "chat/chatwaitingnotifier.h"
#include "chat/clidiscovery.h"
#include "platform/paths.h"
#include "support/chattestsupport.h"
#include "support/fakenotifier.h"
#include "support/recordingchatbackend.h"
#include "support/settings.h"
#include "support/waitingrequests.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The desktop hears once of each request a chat starts to wait on, the
// turn's or one of work in the background, unless the user looks at it.
class TestChatWaitingNotifier final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(m_root->path() + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->path() + QStringLiteral("/data")));
        QDir().mkpath(Paths::home() + QStringLiteral("/project"));
        m_settings = std::make_unique<Settings>(m_root->path() + QStringLiteral("/settings.ini"), nullptr);
        const QString bin = m_root->path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QVERIFY(ChatTestSupport::writeExecutable(bin + QStringLiteral("/claude")));
        m_discovery = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { { bin }, {}, 10s }, nullptr);
        m_discovery->discover();
        QTRY_VERIFY(m_discovery->isFinished());
        auto claude = std::make_unique<RecordingChatBackend>(AgentPlatform::Claude, true);
        // Keep a plain pointer before the backend is moved into the store, because the test still
        // has to make it ask for things.
        m_claude = claude.get();
        ChatStore::Backends backends;
        backends.push_back(std::move(claude));
        m_store = std::make_unique<ChatStore>(
            *m_settings, *m_discovery, std::move(backends), ChatStore::Options { 0ms, 50ms, 80 }, nullptr);
        // Let the history load end here, so that it cannot mix with the session the test starts.
        m_store->waitForHistory();
    }
    // Tears down in the reverse order of init(). The store was given references to the settings
    // and the discovery, so it goes before them, and the folder that holds the settings file goes
    // last.
    void cleanup()
    {
        m_store.reset();
        m_discovery.reset();
        m_settings.reset();
        m_root.reset();
    }

    // The title depends only on the kind of request, while the body also tells who asks: "Claude"
    // for the turn, "A background agent" for background work. The last two rows expect silence, so
    // their title is never compared.
    void toldOnceUnlessSeen_data()
    {
        QTest::addColumn<QString>("kind"); // what waits: see WaitingRequests::of
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("notificationsOn");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body"); // empty: nothing told
        const QString approval = QStringLiteral("Needs approval");
        const QString answer = QStringLiteral("Needs your answer");
        const QString plan = QStringLiteral("Plan to review");
        QTest::newRow("a background sub-agent asks between turns")
            << u"approval"_s << true << false << true << approval << u"survey: A background agent asks to use Bash"_s;
        QTest::newRow("the turn asks") << u"approval"_s << false << false << true << approval
                                       << u"survey: Claude asks to use Bash"_s;
        QTest::newRow("the turn asks a question")
            << u"question"_s << false << false << true << answer << u"survey: Claude asks you a question"_s;
        QTest::newRow("a background sub-agent asks a question")
            << u"question"_s << true << false << true << answer << u"survey: A background agent asks you a question"_s;
        QTest::newRow("the turn proposes a plan")
            << u"plan"_s << false << false << true << plan << u"survey: Claude asks you to approve a plan"_s;
        QTest::newRow("a background sub-agent proposes a plan")
            << u"plan"_s << true << false << true << plan << u"survey: A background agent asks you to approve a plan"_s;
        QTest::newRow("the user looks at the chat") << u"approval"_s << true << true << true << approval << QString();
        QTest::newRow("notifications off") << u"approval"_s << true << false << false << approval << QString();
    }
    void toldOnceUnlessSeen()
    {
        QFETCH(QString, kind);
        QFETCH(bool, background);
        QFETCH(bool, seen);
        QFETCH(bool, notificationsOn);
        QFETCH(QString, title);
        QFETCH(QString, body);
        m_settings->setValue(QStringLiteral("notifyOnAgentFinish"), notificationsOn);
        FakeNotifier notifier;
        // The callback answers for whichever chat it is asked about, which is enough since the
        // test starts a single session.
        ChatWaitingNotifier waiting(*m_store, *m_settings, notifier, [seen](const QString&) { return seen; });
        const QString id = m_store->startSession(
            AgentPlatform::Claude, QUrl::fromLocalFile(Paths::home() + QStringLiteral("/project")), ChatMode::Agent);
        QVERIFY(WaitingRequests::ask(*m_store, *m_claude, id, WaitingRequests::of(kind), background));
        // Later changes of the chat tell nothing new.
        m_store->setAutoApply(true, id);
        // Runs what is still queued, so that a late or repeated notification would be in the list
        // before it is compared.
        QCoreApplication::processEvents();
        if (body.isEmpty()) {
            QCOMPARE(notifier.posted.size(), 0);
            return;
        }
        // Comparing the whole list also proves the count: a second notification for the same
        // request would fail here.
        QCOMPARE(notifier.posted, (QList<QPair<QString, QString>> { { title, body } }));
        // The target posted with the notification must lead back to the session that waits, while
        // an identifier of another form gives no session at all.
        QCOMPARE(ChatWaitingNotifier::sessionFor(notifier.targets.value(0)), std::optional(id));
        QCOMPARE(ChatWaitingNotifier::sessionFor(QStringLiteral("an-agent-id")), std::nullopt);
    }

private:
    // Declared in the order they are built, so that destruction without cleanup() would also take
    // the store first and the folder last.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_store;
    // Not owned: the backend belongs to the store, so this is valid only while m_store lives.
    RecordingChatBackend* m_claude = nullptr;
};

QTEST_GUILESS_MAIN(TestChatWaitingNotifier)
#include "tst_chatwaitingnotifier.moc"
