/*
 * Asks ProcessLiveness about processes whose state the test controls: itself, a child that has
 * ended and a child that is kept waiting. Ids that kill() treats specially or that do not fit a
 * process id are expected to count as not alive. Searching by pattern is tried with the installed
 * pgrep and with replacements named in an environment variable, where a tool that cannot answer
 * counts as no match.
 */
#include "support/processliveness.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace {

qint64 exitedChild()
{
    const pid_t child = fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child stays a zombie and still accepts signal 0, so it
    // would look alive.
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

class TestProcessLiveness final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isAlive_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("alive");
        const qint64 self = QCoreApplication::applicationPid();
        QTest::newRow("this process") << self << true;
        QTest::newRow("exited child") << exitedChild() << false;
        // Signal 0 to these would succeed for every process group or every process.
        QTest::newRow("zero") << qint64(0) << false;
        QTest::newRow("minus one") << qint64(-1) << false;
        QTest::newRow("negative group") << -self << false;
        // Process 1 exists on a running system, yet the expected answer is no, so more than mere
        // existence counts.
        QTest::newRow("init") << qint64(1) << false;
        // Truncated to 32 bits this would be this process.
        QTest::newRow("beyond 32 bits") << (qint64(1) << 32) + self << false;
        // This id, 2147483647, fits into 32 bits but lies above the highest id Linux hands out.
        QTest::newRow("largest 32-bit id") << qint64(std::numeric_limits<qint32>::max()) << false;
    }
    void isAlive()
    {
        QFETCH(qint64, pid);
        QFETCH(bool, alive);
        QCOMPARE(ProcessLiveness::isAlive(pid), alive);
    }

    void isOtherProcessAlive()
    {
        // The process itself is alive, but it is not another one.
        QVERIFY(!ProcessLiveness::isOtherProcessAlive(QCoreApplication::applicationPid()));
        QVERIFY(!ProcessLiveness::isOtherProcessAlive(exitedChild()));
        QVERIFY(!ProcessLiveness::isOtherProcessAlive(0));
        const pid_t child = fork();
        if (child == 0) {
            pause();
            _exit(0);
        }
        // The answer is kept and checked only after the child is killed and reaped, because a
        // failing QVERIFY returns at once and would leave the child behind.
        const bool alive = ProcessLiveness::isOtherProcessAlive(child);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        QVERIFY(alive);
    }

    void anyProcessMatching_data()
    {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("found");
        // The brackets match a plain "l", so the pattern finds this test's name but not its own
        // text in the command line of a process that was given it.
        QTest::newRow("this test") << QByteArray() << QStringLiteral("tst_process[l]iveness") << true;
        QTest::newRow("nothing matches") << QByteArray() << QStringLiteral("vantrel-no-such-[p]rocess-7f3a") << false;
        // Without brackets the pattern names this running test, so false here comes from the tool
        // and not from a lack of matches.
        QTest::newRow("pgrep missing") << QByteArray("/nonexistent/pgrep") << QStringLiteral("tst_processliveness")
                                       << false;
        QTest::newRow("pgrep fails") << QByteArray("/bin/false") << QStringLiteral("tst_processliveness") << false;
    }
    void anyProcessMatching()
    {
        QFETCH(QByteArray, tool);
        QFETCH(QString, pattern);
        QFETCH(bool, found);
        if (tool.isEmpty()) {
            // Removes a replacement left by an earlier row or inherited from the environment, so
            // the installed pgrep is used.
            qunsetenv("VANTREL_TOOL_PGREP");
            if (!QFile::exists(QStringLiteral("/usr/bin/pgrep")))
                QSKIP("pgrep is not installed");
        } else {
            qputenv("VANTREL_TOOL_PGREP", tool);
        }
        QCOMPARE(ProcessLiveness::anyProcessMatching(pattern), found);
    }
};

QTEST_GUILESS_MAIN(TestProcessLiveness)
#include "tst_processliveness.moc"
