/*
 * Exercises a chat workspace controller at three points: its models before a project is set, the
 * git process it started when it is destroyed, and the reuse of the snapshot it builds from a
 * session. The snapshot tests ask for a snapshot, change the session or switch to another, and ask
 * again. Whether two event lists share one buffer tells a reused snapshot from a rebuilt one. The
 * git test works on process-wide state: an environment variable and the runner's thread pool.
 */
#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/git/gitcommandrunner.h"
#include "chat/run/chatrunmodel.h"
#include "chat/workspace/chatterminalmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <csignal>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Mutation = std::function<void(ChatSession&)>;

ChatMessage message(const QString& id, QList<ChatBlock> blocks)
{
    return { id, ChatRole::Assistant, std::move(blocks), QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC),
        AgentPlatform::Claude };
}

ToolCall call(const QString& id, ToolCallStatus status = ToolCallStatus::Running)
{
    return { id, QStringLiteral("Bash"), QStringLiteral("npm test"), status, std::nullopt, std::nullopt };
}

// A conversation with one block of every kind; the streaming text comes last.
ChatSession conversation()
{
    ChatSession session;
    session.id = QStringLiteral("s1");
    session.messages = {
        message(QStringLiteral("u1"), { ChatBlock::makeText(QStringLiteral("run the tests")) }),
        message(QStringLiteral("a1"),
            { ChatBlock::makeText(QStringLiteral("Sure.")), ChatBlock::makeToolCall(call(QStringLiteral("t1"))),
                ChatBlock::makeToolResult(QStringLiteral("ok")),
                ChatBlock::makePermissionRequest(
                    { QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("rm -rf build"), std::nullopt }),
                ChatBlock::makeFileChange({ QStringLiteral("src/a.cpp"), QStringLiteral("modified"), std::nullopt }),
                ChatBlock::makeActivity({ QStringLiteral("act"), { QStringLiteral("Read files") },
                    QList { call(QStringLiteral("c1")), call(QStringLiteral("c2")), call(QStringLiteral("c3")) } }),
                ChatBlock::makeError(QStringLiteral("rate limited")), ChatBlock::makeText(QStringLiteral("Done")) }),
    };
    return session;
}

// Reaches into the second message only: 0 and 7 are text, 1 the tool call, 3 the permission
// request, 4 the file change, 5 the activity and 6 the error. A block inserted in the middle of
// conversation() shifts these numbers for the rows below.
ChatBlock& block(ChatSession& session, qsizetype index) { return session.messages[1].blocks[index]; }

} // namespace

class TestChatWorkspaceController final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createsItsModelsIdle()
    {
        ChatWorkspaceController controller;
        QVERIFY(controller.git().projectURL().isEmpty());
        QVERIFY(!controller.git().snapshot());
        QVERIFY(!controller.terminal().hasShell());
        QVERIFY(controller.terminal().projectURL().isEmpty());
        QVERIFY(controller.files().rootURL().isEmpty());
        QVERIFY(controller.run().projectURL().isEmpty());
    }

    // The app ends right after its windows go: a look at the repository that
    // their explorer started must end with them, not run on into the exit.
    void destroyingItEndsTheExplorersGitLook()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString project = dir.filePath(u"project"_s);
        QVERIFY(QDir().mkpath(project));
        const QString pidFile = dir.filePath(u"git.pid"_s);
        const QString script = dir.filePath(u"git"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // $$ is the shell's own process id, and exec turns that same process into sleep, so the
        // number in the file stays that of the running process. The 60 seconds outlast the
        // 20-second wait after the reset, so the test cannot pass just because the process ended
        // by itself.
        const QByteArray body = "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n";
        QCOMPARE(file.write(body), body.size());
        QVERIFY(file.flush());
        // Closed before it is run, since Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("VANTREL_TOOL_GIT", QFile::encodeName(script));

        auto controller = std::make_unique<ChatWorkspaceController>();
        controller->files().setRoot(QUrl::fromLocalFile(project));
        // The file appears once the script has started. Without this wait the controller could be
        // gone before there was a process to end, and the test would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
        controller.reset();
        // Blocks this thread without running its event loop, so the process has to end without
        // help from events queued here. The result is false if the pool is still busy after 20
        // seconds.
        const bool ended = GitCommandRunner::pool()->waitForDone(20000);
        // Removed before the check at the end, because a failing QVERIFY2 returns from the
        // function at once and would leave the variable set.
        qunsetenv("VANTREL_TOOL_GIT");
        if (!ended) {
            QFile pid(pidFile);
            if (pid.open(QIODevice::ReadOnly))
                ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
            GitCommandRunner::pool()->waitForDone(20000);
        }
        QVERIFY2(ended, "the git look ran on after its explorer was gone");
    }

    void cacheHitsAndMisses_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<bool>("rebuilt");

        QTest::newRow("unchanged") << Mutation([](ChatSession&) {}) << false;
        QTest::newRow("text streams into the last block")
            << Mutation([](ChatSession& s) { s.messages[1].blocks.last() = ChatBlock::makeText(u"Done."_s); }) << true;
        // The text of block 0 is not followed, unlike that of the last block in the row above, so
        // the cached snapshot is still served.
        QTest::newRow("text of an earlier block")
            << Mutation([](ChatSession& s) { block(s, 0) = ChatBlock::makeText(u"Sure!"_s); }) << false;
        QTest::newRow("tool status") << Mutation([](ChatSession& s) {
            block(s, 1).toolCall()->status = ToolCallStatus::Completed;
        }) << true;
        QTest::newRow("tool result arrives")
            << Mutation([](ChatSession& s) { block(s, 1).toolCall()->result = u"passed"_s; }) << true;
        QTest::newRow("tool summary") << Mutation([](ChatSession& s) {
            block(s, 1).toolCall()->summary = u"open http://localhost:3000"_s;
        }) << true;
        // Changes the last of three calls, so comparing only the number of calls or the first of
        // them would miss it.
        QTest::newRow("activity call status")
            << Mutation([](ChatSession& s) { (*block(s, 5).activity()->toolCalls)[2].status = ToolCallStatus::Failed; })
            << true;
        QTest::newRow("activity labels") << Mutation([](ChatSession& s) {
            block(s, 5).activity()->actions.append(u"Edited"_s);
        }) << true;
        QTest::newRow("approval answered")
            << Mutation([](ChatSession& s) { block(s, 3).permissionRequest()->response = ApprovalResponse::Denied; })
            << true;
        QTest::newRow("file change gets a diff") << Mutation([](ChatSession& s) {
            block(s, 4) = ChatBlock::makeFileChange({ u"src/a.cpp"_s, u"modified"_s, u"@@"_s });
        }) << true;
        QTest::newRow("error text") << Mutation([](ChatSession& s) { block(s, 6) = ChatBlock::makeError(u"x"_s); })
                                    << true;
        QTest::newRow("prompt sent") << Mutation([](ChatSession& s) {
            s.messages.append(message(u"u2"_s, { ChatBlock::makeText(u"again"_s) }));
            s.messages.append(message(u"a2"_s, {}));
        }) << true;
        QTest::newRow("other conversation") << Mutation([](ChatSession& s) { s.id = u"s2"_s; }) << true;
        QTest::newRow("message time") << Mutation([](ChatSession& s) {
            s.messages[1].timestamp = s.messages[1].timestamp.addSecs(1);
        }) << true;
        QTest::newRow("title of the conversation")
            << Mutation([](ChatSession& s) { s.historyTitle = u"renamed"_s; }) << false;
    }

    void cacheHitsAndMisses()
    {
        QFETCH(Mutation, mutate);
        QFETCH(bool, rebuilt);

        ChatWorkspaceController controller;
        ChatSession session = conversation();
        const ChatWorkspaceSnapshot first = controller.snapshot(session);
        QCOMPARE(first.events.size(), 7);
        mutate(session);
        const ChatWorkspaceSnapshot second = controller.snapshot(session);
        // Implicitly shared lists point to one buffer only if they were copied from one another;
        // equal contents built twice do not count. first stays alive, so its buffer cannot be
        // freed and used again for second.
        QCOMPARE(!second.events.isSharedWith(first.events), rebuilt);
        // Whatever was served equals a fresh build.
        QCOMPARE(second.events, ChatWorkspaceSnapshot::make(session).events);
        QCOMPARE(second.detectedURLs, ChatWorkspaceSnapshot::make(session).detectedURLs);
    }

    // The cache holds a single session. Asking for b, which differs only in its id, pushes a out,
    // so the last request for a builds a new list even though a never changed.
    void keepsOnePairOnly()
    {
        ChatWorkspaceController controller;
        ChatSession a = conversation();
        ChatSession b = conversation();
        b.id = QStringLiteral("s2");
        const auto firstA = controller.snapshot(a);
        QVERIFY(controller.snapshot(a).events.isSharedWith(firstA.events));
        const auto firstB = controller.snapshot(b);
        QVERIFY(!firstB.events.isSharedWith(firstA.events));
        QVERIFY(!controller.snapshot(a).events.isSharedWith(firstA.events));
    }

    // The snapshot of a session with no messages must not stick: after one tool call is added
    // under the same id, the next request has to show its event.
    void emptyConversationIsBuiltOnce()
    {
        ChatWorkspaceController controller;
        ChatSession session;
        session.id = QStringLiteral("new");
        QVERIFY(controller.snapshot(session).events.isEmpty());
        session.messages.append(message(QStringLiteral("a"), { ChatBlock::makeToolCall(call(QStringLiteral("t"))) }));
        QCOMPARE(controller.snapshot(session).events.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestChatWorkspaceController)
#include "tst_chatworkspacecontroller.moc"
