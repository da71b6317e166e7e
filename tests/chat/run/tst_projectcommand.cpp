/*
 * Starts real child processes, among them shell scripts and a fake xcodebuild, through the two
 * ways of running a command. ProjectCommandCapture collects both streams apart and hands back one
 * result, while ProjectCommandRunner emits text as it arrives and then a finished signal with the
 * status. The streaming tests connect follow() before start() and let the event loop turn until a
 * finish is recorded in Streamed. The fake tool is steered by an environment variable, which a
 * test has to set before starting it.
 */
#include "chat/run/projectcommand.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);

struct Streamed {
    QStringList chunks;
    QList<int> finishes;
    int outputsAfterFinish = 0;
};

// Records output and finishes in `seen`, and counts output that arrives after a finish. The
// lambdas hold `seen` by reference, so it has to live as long as the runner can still emit.
void follow(ProjectCommandRunner& runner, Streamed& seen)
{
    QObject::connect(&runner, &ProjectCommandRunner::output, &runner, [&seen](const QString& text) {
        if (!seen.finishes.isEmpty())
            ++seen.outputsAfterFinish;
        seen.chunks << text;
    });
    QObject::connect(
        &runner, &ProjectCommandRunner::finished, &runner, [&seen](int status) { seen.finishes << status; });
}

} // namespace

class TestProjectCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void environmentOverridesInherited()
    {
        // Both get other values in the parent first, so that finding dumb and cat in the child
        // proves an override. HOME, checked last, shows that an untouched variable still passes
        // through.
        qputenv("TERM", "xterm-256color");
        qputenv("PAGER", "less");
        auto result = ProjectCommandCapture::runSynchronously({ u"/usr/bin/env"_s, {}, {} }, 10s);
        QVERIFY(result);
        // Whole lines are compared, because a search in the text would find PAGER=cat inside
        // GIT_PAGER=cat.
        const QList<QByteArray> lines = result.value().standardOutput.split('\n');
        for (const char* entry : { "TERM=dumb", "PAGER=cat", "GIT_PAGER=cat", "NSUnbufferedIO=YES" })
            QVERIFY2(lines.contains(entry), entry);
        QVERIFY(lines.contains("HOME=" + qgetenv("HOME")));
    }

    void captureKeepsBothStreamsAndStatus()
    {
        // More than a pipe holds on each stream at once must not stall the child.
        auto result = ProjectCommandCapture::runSynchronously(
            { u"/bin/sh"_s, { u"-c"_s, u"head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 3"_s }, {} },
            60s);
        QVERIFY(result);
        QCOMPARE(result.value().standardOutput.size(), 3000000);
        QCOMPARE(result.value().standardError.size(), 2000000);
        QCOMPARE(result.value().status, 3);
        QVERIFY(!result.value().timedOut);
    }

    void captureFailuresAndTimeout()
    {
        auto missing = ProjectCommandCapture::runSynchronously({ u"/nonexistent/xcodebuild"_s, {}, {} }, 10s);
        QVERIFY(!missing);
        QVERIFY2(missing.error().startsWith(u"xcodebuild could not be started: "_s), qPrintable(missing.error()));

        // A command past its limit is ended with whatever it left running.
        auto slow = ProjectCommandCapture::runSynchronously(
            { u"/bin/sh"_s, { u"-c"_s, u"echo started; sleep 60 & sleep 60"_s }, {} }, 500ms);
        // A timeout is a result and not an error, and it keeps what was written before. The
        // background sleep also holds the output pipe, so ending the shell alone would leave that
        // pipe open for up to a minute.
        QVERIFY(slow);
        QVERIFY(slow.value().timedOut);
        QCOMPARE(slow.value().standardOutput, QByteArray("started\n"));

        // The asynchronous form delivers on the caller's thread.
        QObject context;
        // Stays empty until the callback has run, which keeps "no answer yet" apart from the -1 of
        // a failed run.
        std::optional<int> status;
        ProjectCommandCapture::run({ u"/bin/sh"_s, { u"-c"_s, u"exit 4"_s }, {} }, 10s, &context,
            [&status](Result<ProjectCommandResult> r) { status = r ? r.value().status : -1; });
        QTRY_VERIFY_WITH_TIMEOUT(status.has_value(), 10000);
        QCOMPARE(*status, 4);
    }

    void streamJoinsOutputAndKeepsSplitCharacters()
    {
        qputenv("FAKE_XCODE_SCENARIO", "build-fail");
        ProjectCommandRunner runner;
        Streamed seen;
        follow(runner, seen);
        QVERIFY(runner.start({ fakes + u"/xcodebuild"_s,
            { u"-scheme"_s, u"Demo"_s, u"-derivedDataPath"_s, QDir::tempPath() + u"/dd-stream"_s, u"build"_s },
            QDir::tempPath() }));
        QTRY_COMPARE_WITH_TIMEOUT(seen.finishes.size(), 1, 20000);
        // Gives late output or a second finish time to show up before the lists are checked.
        QTest::qWait(200);
        QCOMPARE(seen.finishes, QList<int>({ 65 }));
        QCOMPARE(seen.outputsAfterFinish, 0);
        const QString all = seen.chunks.join(QString());
        // The é is two bytes in UTF-8. Decoding each read by itself would spoil it whenever a read
        // ended between them.
        QVERIFY2(all.contains(u"Signing café\n"_s), qPrintable(all));
        QVERIFY(all.contains(u"error: cannot find 'x' in scope"_s)); // stderr joins the stream
        qunsetenv("FAKE_XCODE_SCENARIO");
    }

    void streamKeepsTheOrderOfBothStreams()
    {
        // Warnings on stderr between lines on stdout stay where the tool wrote them.
        qputenv("FAKE_XCODE_SCENARIO", "interleaved");
        ProjectCommandRunner runner;
        Streamed seen;
        follow(runner, seen);
        QVERIFY(runner.start({ fakes + u"/xcodebuild"_s,
            { u"-scheme"_s, u"Demo"_s, u"-derivedDataPath"_s, QDir::tempPath() + u"/dd-order"_s, u"build"_s },
            QDir::tempPath() }));
        QTRY_COMPARE_WITH_TIMEOUT(seen.finishes.size(), 1, 20000);
        qunsetenv("FAKE_XCODE_SCENARIO");
        QStringList expected;
        for (int i = 0; i < 200; ++i)
            expected << u"out %1"_s.arg(i) << u"err %1"_s.arg(i);
        const QString all = seen.chunks.join(QString());
        // The expected lines run out 0, err 0, out 1, err 1 and so on to err 199, which makes 400.
        // Text before the first and after the last is cut away.
        const qsizetype from = all.indexOf(u"out 0\n"_s);
        QVERIFY(from >= 0);
        QCOMPARE(all.mid(from).split(u'\n').mid(0, 400), expected);
    }

    void streamReadsInBoundedChunks()
    {
        // A tool that writes faster than the pane reads is taken a slice at a
        // time, so the event loop turns between slices.
        ProjectCommandRunner runner;
        Streamed seen;
        follow(runner, seen);
        QVERIFY(
            runner.start({ u"/bin/sh"_s, { u"-c"_s, u"head -c 6000000 /dev/zero | tr '\\0' a; sleep 0.3"_s }, {} }));
        // The reader falls behind: the tool fills the pipe while nobody reads.
        QTest::qSleep(300);
        QTRY_COMPARE_WITH_TIMEOUT(seen.finishes.size(), 1, 30000);
        // 6,000,000 characters in pieces of at most 65,536 need at least 92 chunks, so one big
        // read would fail the second check even with the right total.
        qsizetype total = 0;
        qsizetype largest = 0;
        for (const QString& chunk : seen.chunks) {
            total += chunk.size();
            largest = std::max(largest, chunk.size());
        }
        QCOMPARE(total, 6000000);
        QVERIFY2(largest <= 64 * 1024, qPrintable(QString::number(largest)));
    }

    void streamEdges()
    {
        // Silent success: one finished event and nothing else.
        ProjectCommandRunner quiet;
        Streamed seen;
        follow(quiet, seen);
        QVERIFY(quiet.start({ u"/bin/true"_s, {}, {} }));
        QTRY_COMPARE_WITH_TIMEOUT(seen.finishes, QList<int>({ 0 }), 10000);
        QVERIFY(seen.chunks.isEmpty());
        quiet.terminate(); // after the end: nothing happens

        ProjectCommandRunner missing;
        // The spy is connected before start(), so a signal sent during the failing call would be
        // counted too; the wait below covers one sent later.
        QSignalSpy finished(&missing, &ProjectCommandRunner::finished);
        const Status notStarted = missing.start({ u"/nonexistent/tool"_s, {}, {} });
        QVERIFY(!notStarted);
        QVERIFY2(notStarted.error().startsWith(u"tool could not be started: "_s), qPrintable(notStarted.error()));
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);

        ProjectCommandRunner never;
        never.terminate(); // before start: nothing happens
    }

    // 15 and 9 are SIGTERM and SIGKILL, given as the status when a signal ended the script; 3 is
    // the script's own exit code. In that row sleep runs in the background, because a shell runs a
    // trap only after its foreground command returns, while wait is cut short by the signal.
    void stopStatusTellsHowItEnded_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("viaTimeLimit");
        QTest::addColumn<int>("status");
        QTest::newRow("ends on SIGTERM") << u"echo started; sleep 60"_s << false << 15;
        QTest::newRow("ignores SIGTERM") << u"trap '' TERM; echo started; sleep 60"_s << false << 9;
        QTest::newRow("exits when asked") << u"trap 'exit 3' TERM; echo started; sleep 60 & wait"_s << false << 3;
        QTest::newRow("time limit") << u"echo started; sleep 60"_s << true << 15;
        QTest::newRow("time limit, ignores SIGTERM") << u"trap '' TERM; echo started; sleep 60"_s << true << 9;
    }

    void stopStatusTellsHowItEnded()
    {
        QFETCH(QString, script);
        QFETCH(bool, viaTimeLimit);
        QFETCH(int, status);
        ProjectCommandRunner runner;
        Streamed seen;
        follow(runner, seen);
        QVERIFY(runner.start({ u"/bin/sh"_s, { u"-c"_s, script }, {} },
            viaTimeLimit ? std::optional(std::chrono::milliseconds(800)) : std::nullopt));
        // The scripts set their trap before the echo, so once this text is seen a SIGTERM meets
        // the trap. Sent earlier, it could end the shell with 15 in a row that expects 9 or 3. The
        // chunks are joined since a read may split the word.
        QTRY_VERIFY_WITH_TIMEOUT(seen.chunks.join(QString()).contains(u"started"_s), 10000);
        if (!viaTimeLimit)
            runner.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(seen.finishes.size(), 1, 20000);
        QCOMPARE(seen.finishes.first(), status);
        QCOMPARE(runner.timedOut(), viaTimeLimit);
    }

    void captureTimeoutTellsHowItEnded()
    {
        auto polite = ProjectCommandCapture::runSynchronously({ u"/bin/sh"_s, { u"-c"_s, u"sleep 60"_s }, {} }, 300ms);
        QVERIFY(polite);
        QVERIFY(polite.value().timedOut);
        QCOMPARE(polite.value().status, 15);
        // An ignored signal stays ignored in the programs a shell starts, so neither the shell nor
        // its sleep ends on SIGTERM and the status becomes 9.
        auto stubborn = ProjectCommandCapture::runSynchronously(
            { u"/bin/sh"_s, { u"-c"_s, u"trap '' TERM; sleep 60"_s }, {} }, 300ms);
        QVERIFY(stubborn);
        QVERIFY(stubborn.value().timedOut);
        QCOMPARE(stubborn.value().status, 9);
    }

    void terminateEndsAStubbornGroup()
    {
        qputenv("FAKE_XCODE_SCENARIO", "ignore-term");
        ProjectCommandRunner runner;
        Streamed seen;
        follow(runner, seen);
        QVERIFY(runner.start({ fakes + u"/xcodebuild"_s,
            { u"-scheme"_s, u"Demo"_s, u"-derivedDataPath"_s, QDir::tempPath() + u"/dd-term"_s, u"build"_s }, {} }));
        QTRY_VERIFY_WITH_TIMEOUT(seen.chunks.join(QString()).contains(u"café"_s), 20000);
        runner.terminate();
        // A second request while the first is under way must not lead to a second finish.
        runner.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(seen.finishes.size(), 1, 20000);
        QVERIFY(seen.finishes.first() != 0);
        qunsetenv("FAKE_XCODE_SCENARIO");
    }
};

QTEST_GUILESS_MAIN(TestProjectCommand)
#include "tst_projectcommand.moc"
