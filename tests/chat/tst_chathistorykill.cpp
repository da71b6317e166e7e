/*
 * Repeatedly starts a child copy of itself, kills it with SIGKILL and checks the chats left on
 * disk against what the child had announced. The child's Driver changes chats on a short timer and
 * writes a line to standard output before each change is scheduled and after each successful save.
 * The parent turns those lines into the set of message counts each chat may hold, then compares it
 * with what readAll() returns. The counts found in one round are the baseline for the next, so all
 * rounds work on one data folder.
 */
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "support/privatefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

// The app killed at any moment while it starts chats, sends in them, streams
// answers, deletes chats and moves an older version's single-file history
// into its folder: after each restart every chat whose save had ended is
// there as saved or newer, a chat whose save had begun is there whole or as
// before, none is doubled and none comes back from a deletion. The child
// process is this test binary started with --driver; it drives the store's
// persistence as the store does and says, line by line, what it began and
// what reached the disk.

namespace {

constexpr const char* driverFlag = "--driver";

// Makes a message with exactly one text block; act() relies on that block when it replaces the
// streamed text through blocks.first().
ChatMessage message(const QString& id, ChatRole role, const QString& text)
{
    ChatMessage made;
    made.id = id;
    made.role = role;
    made.blocks.append(ChatBlock::makeText(text));
    made.timestamp = QDateTime::currentDateTimeUtc();
    made.platform = AgentPlatform::Claude;
    return made;
}

ChatSession chat(const QString& id)
{
    ChatSession session;
    session.id = id;
    session.projectURL = QUrl::fromLocalFile(QStringLiteral("/tmp/project/"));
    session.startedAt = QDateTime::currentDateTimeUtc();
    return session;
}

// An older version's history: `count` chats of ten messages, about 300 KB each.
QList<ChatSession> olderHistory(int count)
{
    // 25 characters repeated 1200 times make 30,000 per message.
    const QString words = QStringLiteral("Some words of an answer. ").repeated(1200);
    QList<ChatSession> sessions;
    for (int s = 0; s < count; ++s) {
        ChatSession session = chat(QStringLiteral("old-%1").arg(s));
        for (int m = 0; m < 10; ++m)
            session.messages.append(message(
                QStringLiteral("old-%1-%2").arg(s).arg(m), m % 2 ? ChatRole::Assistant : ChatRole::User, words));
        sessions.append(session);
    }
    return sessions;
}

// Writes straight to the descriptor, with no buffer in the process, so a line said before SIGKILL
// stays in the pipe for the parent to read. Buffered output would die with the child, and the
// parent would miss states that did reach the disk.
void say(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

// Lines: "begin <seq> <id> <message count>" ("-1": deleted), then
// "saved <seq>" once everything begun up to <seq> is on disk.
class Driver final : public QObject {
public:
    Driver()
        : m_persistence({ std::chrono::milliseconds(450), std::chrono::seconds(2), std::chrono::seconds(2) }, nullptr)
    {
        m_sessions = m_persistence.load();
        m_summarised = m_persistence.summarised();
        connect(&m_persistence, &ChatSessionPersistence::messagesLoaded, this,
            [this](const QString& id, const QList<ChatMessage>& messages) {
                for (ChatSession& session : m_sessions) {
                    // The remove() succeeds only while the chat is still marked as summarised, so
                    // a repeated answer can't overwrite messages appended since the first one.
                    if (session.id == id && m_summarised.remove(id))
                        session.messages = messages;
                }
                m_waitingFor.reset();
            });
        say("loaded");
        connect(&m_timer, &QTimer::timeout, this, &Driver::act);
        m_timer.start(15);
    }

private:
    void act()
    {
        // One load is awaited at a time; until messagesLoaded arrives, ticks change nothing.
        if (m_waitingFor)
            return;
        QRandomGenerator* random = QRandomGenerator::global();
        // Of 0 to 99, 0–14 starts a chat, 15–19 deletes one and the rest sends in one. An empty
        // list always starts a chat, so the index below is drawn from a range above zero.
        const quint32 choice = random->bounded(100);
        if (m_sessions.isEmpty() || choice < 15) {
            ChatSession made = chat(QStringLiteral("new-%1").arg(random->generate64(), 0, 16));
            made.messages.append(message(made.id + QStringLiteral("-0"), ChatRole::User, QStringLiteral("start")));
            m_sessions.prepend(made);
            begin(made.id, 1, true);
            return;
        }
        const qsizetype index = random->bounded(int(m_sessions.size()));
        ChatSession& session = m_sessions[index];
        if (choice < 20) {
            // Copied because session refers into the list and is no longer valid after removeAt().
            const QString id = session.id;
            m_sessions.removeAt(index);
            m_summarised.remove(id);
            begin(id, -1, true);
            return;
        }
        // A summarised chat needs its messages first, since the ids and the announced count below
        // come from messages.size(). This tick only asks for them; a later tick that picks the
        // chat again does the sending.
        if (m_summarised.contains(session.id)) {
            m_waitingFor = session.id;
            m_persistence.loadMessages(session.id);
            return;
        }
        // A prompt saved at once, then an answer streamed in pieces.
        const qsizetype count = session.messages.size();
        session.messages.append(
            message(session.id + QStringLiteral("-%1").arg(count), ChatRole::User, QStringLiteral("go on")));
        session.messages.append(message(session.id + QStringLiteral("-%1").arg(count + 1), ChatRole::Assistant, {}));
        // A new chat holding message "-0" has count 1, so it gains "-1" and "-2" and is announced
        // with 3 messages, the answer still empty.
        begin(session.id, count + 2, true);
        // The pieces grow from 48,000 to 240,000 characters but keep the message count. They are
        // scheduled without saveNow(), so only the "saved" line of a later begin() can cover them.
        for (int piece = 0; piece < 5; ++piece) {
            session.messages.last().blocks.first()
                = ChatBlock::makeText(QStringLiteral("An answer streaming in. ").repeated(2000 * (piece + 1)));
            begin(session.id, count + 2, false);
        }
    }

    // The "begin" line must go out before schedule(): otherwise a kill between the two could leave
    // a state on disk that the parent was never told of. A failed save says nothing, so the parent
    // goes on accepting the earlier state too.
    void begin(const QString& id, qsizetype count, bool now)
    {
        const quint64 seq = ++m_seq;
        say("begin " + QByteArray::number(seq) + ' ' + id.toUtf8() + ' ' + QByteArray::number(count));
        m_persistence.schedule(m_sessions, m_summarised);
        if (now)
            m_persistence.saveNow([seq](const Status& status) {
                if (status)
                    say("saved " + QByteArray::number(seq));
            });
    }

    ChatSessionPersistence m_persistence;
    QList<ChatSession> m_sessions;
    QSet<QString> m_summarised;
    std::optional<QString> m_waitingFor;
    QTimer m_timer;
    quint64 m_seq = 0;
};

int roundCount()
{
    // An unset, non-numeric, zero or negative value gives 20 rounds.
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("VANTREL_HISTORY_KILL_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 20;
}

} // namespace

class ChatHistoryKillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedAppKeepsEveryChatItBeganToSave()
    {
        // The driver inherits this data folder.
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        QVERIFY(
            PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(olderHistory(30))));
        // Per chat: the message count on disk (-1: none).
        QHash<QString, qsizetype> onDisk;
        // The second call yields the same ids and counts as the history just written; only the
        // timestamps differ, and they are not compared.
        for (const ChatSession& session : olderHistory(30))
            onDisk.insert(session.id, session.messages.size());
        const int rounds = roundCount();
        int migrationKilled = 0;
        for (int round = 0; round < rounds; ++round) {
            // Read before the child starts, because the child may create order.json itself.
            const bool migrating
                = !QFileInfo::exists(ChatSessionPersistence::chatsFolderPath() + QStringLiteral("/order.json"));
            QProcess driver;
            driver.setProgram(QCoreApplication::applicationFilePath());
            driver.setArguments({ QString::fromLatin1(driverFlag) });
            driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            driver.start();
            QVERIFY(driver.waitForStarted());
            QByteArray output;
            // The first round is killed while the older history moves over.
            while (!output.contains("loaded") && driver.state() == QProcess::Running && !(migrating && round == 0)) {
                driver.waitForReadyRead(50);
                output += driver.readAllStandardOutput();
            }
            QTest::qSleep(int(QRandomGenerator::global()->bounded(round == 0 ? 300 : 1500)));
            ::kill(pid_t(driver.processId()), SIGKILL);
            QVERIFY(driver.waitForFinished(10000));
            // A child that exited by itself would report NormalExit, so this confirms that the
            // kill ended it.
            QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
            output += driver.readAllStandardOutput();
            if (migrating && !output.contains("loaded"))
                ++migrationKilled;

            // What each chat may hold now: from its last saved state to its last begun one.
            struct Event {
                quint64 seq;
                QString id;
                qsizetype count;
            };
            QList<Event> events;
            quint64 saved = 0;
            for (const QByteArray& line : output.split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                // The word counts skip "loaded", the empty piece after the last newline and lines
                // cut short.
                if (words.value(0) == "begin" && words.size() == 4)
                    events.append(
                        { words.at(1).toULongLong(), QString::fromUtf8(words.at(2)), words.at(3).toLongLong() });
                else if (words.value(0) == "saved" && words.size() == 2)
                    saved = std::max(saved, words.at(1).toULongLong());
            }
            // With 3 messages on disk, begun states of 5 (seq 4) and 7 (seq 9) and saved 4, the
            // list goes from {3} to {5} to {5, 7}: 3 would now be a loss. A new chat with an
            // unsaved begin gets {-1, 1}, absent or whole. This relies on events being in seq
            // order.
            QHash<QString, QList<qsizetype>> allowed; // the last saved state first, then later begun ones
            for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it)
                allowed[it.key()] = { it.value() };
            for (const Event& event : std::as_const(events)) {
                QList<qsizetype>& states = allowed[event.id];
                if (states.isEmpty())
                    states.append(-1);
                if (event.seq <= saved)
                    states = { event.count };
                else if (!states.contains(event.count))
                    states.append(event.count);
            }

            const QList<ChatSession> found = ChatSessionPersistence::readAll();
            QHash<QString, qsizetype> now;
            for (const ChatSession& session : found) {
                // Checked before insert(), which would silently replace the first entry.
                QVERIFY2(!now.contains(session.id),
                    qPrintable(QStringLiteral("round %1: %2 is there twice").arg(round).arg(session.id)));
                now.insert(session.id, session.messages.size());
            }
            for (auto it = allowed.cbegin(); it != allowed.cend(); ++it) {
                // A missing chat counts as -1, the same mark a deletion uses, so absence passes
                // only where -1 is allowed.
                const qsizetype count = now.value(it.key(), -1);
                QVERIFY2(it.value().contains(count),
                    qPrintable(QStringLiteral("round %1: %2 holds %3 messages, saved %4, begun %5")
                                   .arg(round)
                                   .arg(it.key())
                                   .arg(count)
                                   .arg(it.value().first())
                                   .arg(it.value().last())));
            }
            // The opposite direction: a chat deleted in an earlier round is in neither the
            // baseline nor the new events, so its return fails here.
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                QVERIFY2(allowed.contains(it.key()),
                    qPrintable(QStringLiteral("round %1: %2 came from nowhere").arg(round).arg(it.key())));
            // What was found becomes the baseline, even if its save was never confirmed, so later
            // rounds may not fall back behind it.
            onDisk = now;
        }
        qInfo("%d rounds, %d killed while the older history moved over; %lld chats at the end", rounds, migrationKilled,
            qlonglong(onDisk.size()));
    }
};

int main(int argc, char** argv)
{
    // The driver needs the application object before its timer and the event loop to run act(). It
    // never quits by itself; the parent's kill ends it.
    if (argc == 2 && qstrcmp(argv[1], driverFlag) == 0) {
        QCoreApplication app(argc, argv);
        Driver driver;
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    ChatHistoryKillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chathistorykill.moc"
