#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "support/privatefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <unistd.h>

// A writer killed at any moment must leave the history file holding either
// the snapshot it had before or the one being written: never a mix, never
// nothing. The child process is this test binary started with --writer.

namespace {

constexpr const char* writerFlag = "--writer";

// Snapshot `generation`: every conversation carries the generation in its id,
// so a file put together from two snapshots is told apart from either.
QList<ChatSession> snapshot(int generation)
{
    QList<ChatSession> sessions;
    const QString filler = QString(1500, QLatin1Char('x'));
    for (int i = 0; i < 40; ++i) {
        ChatSession session;
        session.id = QStringLiteral("G%1-S%2").arg(generation).arg(i);
        session.projectURL = QUrl::fromLocalFile(QStringLiteral("/tmp/project/"));
        session.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        session.messages.append({ QStringLiteral("M"), ChatRole::User,
            { ChatBlock::makeText(QStringLiteral("generation %1 ").arg(generation) + filler) }, session.startedAt,
            AgentPlatform::Claude });
        sessions.append(session);
    }
    return sessions;
}

// The generation the file holds, or -1 with `why` set.
int generationInFile(QString& why)
{
    QFile file(ChatSessionPersistence::sessionsFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("the file is gone");
        return -1;
    }
    const auto decoded = ChatHistoryFile::decode(file.readAll());
    if (!decoded) {
        why = QStringLiteral("the file does not decode: ") + decoded.error();
        return -1;
    }
    const QList<ChatSession>& sessions = decoded.value();
    if (sessions.size() != 40) {
        why = QStringLiteral("the file holds %1 conversations").arg(sessions.size());
        return -1;
    }
    const QString prefix = sessions.first().id.section(QLatin1Char('-'), 0, 0);
    for (const ChatSession& session : sessions) {
        if (session.id.section(QLatin1Char('-'), 0, 0) != prefix) {
            why = QStringLiteral("the file mixes %1 and %2").arg(prefix, session.id);
            return -1;
        }
    }
    return prefix.mid(1).toInt();
}

void say(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

// Saves generation after generation, announcing each before and after.
int runWriter(int firstGeneration)
{
    ChatSessionPersistence persistence;
    for (int generation = firstGeneration;; ++generation) {
        say("begin " + QByteArray::number(generation));
        persistence.schedule(snapshot(generation));
        if (!persistence.flush())
            return 1;
        say("done " + QByteArray::number(generation));
    }
}

int roundCount()
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("VANTREL_HISTORY_KILL_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 30;
}

} // namespace

class ChatHistoryKillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWriterLeavesOldOrNewContent()
    {
        QVERIFY(PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(snapshot(0))));
        int generation = 0;
        int caughtMidWrite = 0;
        const int rounds = roundCount();
        for (int round = 0; round < rounds; ++round) {
            QProcess writer;
            writer.setProgram(QCoreApplication::applicationFilePath());
            writer.setArguments({ QString::fromLatin1(writerFlag), QString::number(generation + 1) });
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start();
            QVERIFY(writer.waitForStarted());
            // Wait for the first write to begin, then kill at a random moment.
            QByteArray output;
            while (!output.contains("begin") && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(50);
                output += writer.readAllStandardOutput();
            }
            QTest::qSleep(int(QRandomGenerator::global()->bounded(60)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            int lastDone = generation;
            output += writer.readAllStandardOutput();
            const QList<QByteArray> lines = output.split('\n');
            for (const QByteArray& line : lines) {
                if (line.startsWith("done "))
                    lastDone = line.mid(5).toInt();
            }
            QString why;
            const int found = generationInFile(why);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("round %1: ").arg(round) + why));
            QVERIFY2(found == lastDone || found == lastDone + 1,
                qPrintable(QStringLiteral("round %1: the file holds generation %2, the last finished save was %3")
                               .arg(round)
                               .arg(found)
                               .arg(lastDone)));
            if (found == lastDone + 1)
                ++caughtMidWrite;
            generation = found;
        }
        qInfo("%d rounds, %d killed after the rename but before the report", rounds, caughtMidWrite);
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], writerFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QByteArray(argv[2]).toInt());
    }
    QCoreApplication app(argc, argv);
    ChatHistoryKillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chathistorykill.moc"
