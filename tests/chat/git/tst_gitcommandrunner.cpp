/*
 * Runs the git command runner against real repositories and against a shell script that takes
 * git's place, and checks output, errors, environment, time limits and cancellation. Tests that
 * need real git make a repository through the fixture; the others call useFakeGit(), which points
 * VANTREL_TOOL_GIT at the script, so that its printed lines show what the runner passed on.
 * Process-wide environment variables are the shared state, so cleanup() has to clear them between
 * tests. Where a process must end or survive, the script or hook writes a pid to a file and
 * processGone() looks that pid up in /proc.
 */
#include "chat/git/gitcommandrunner.h"
#include "chat/git/gitrepositoryclient.h"
#include "support/gitfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <signal.h>

using namespace Qt::StringLiterals;
using GitCommandRunner::Kind;

namespace {

// A stand-in for git that prints what the runner gave it.
const QByteArray environmentScript = R"(#!/bin/sh
if [ "$1" = config ]; then
  [ -n "$FAKE_SSH_CONFIG" ] || exit 1
  printf '%s\n' "$FAKE_SSH_CONFIG"
  exit 0
fi
if [ "$1" = hang ]; then
  sleep 30 &
  echo $! > "$2"
  wait
  exit 0
fi
if [ "$1" = trickle ]; then
  for i in 1 2 3 4 5 6; do echo "Receiving objects: $i" >&2; sleep 0.3; done
  exit 0
fi
read -r line && echo "stdin had: $line"
echo "LC_ALL=$LC_ALL"
echo "LANG=$LANG"
echo "GIT_TERMINAL_PROMPT=$GIT_TERMINAL_PROMPT"
echo "GIT_LITERAL_PATHSPECS=$GIT_LITERAL_PATHSPECS"
echo "GIT_OPTIONAL_LOCKS=${GIT_OPTIONAL_LOCKS-unset}"
echo "GIT_SSH_COMMAND=${GIT_SSH_COMMAND-unset}"
for a in "$@"; do echo "arg=$a"; done
)";

// Tells whether a process has ended, counting a zombie as ended: a killed process keeps its /proc
// entry until its parent reaps it. Pid 0 has no such entry and so reads as gone, which is why
// callers must first make sure they parsed a real pid.
bool processGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain some, so the last one is searched for. In "123 (sleep) Z 1" it is at index 10 and
    // the state at 12. Text without one yields -1 and counts as still running.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace

// Qt Test runs the private slots as tests, calls initTestCase() once before them, and feeds a slot
// the rows of its namesake ending in _data. A failed QVERIFY or QCOMPARE returns from the slot at
// once, so anything that must be undone belongs in cleanup() or ahead of the first check.
class TestGitCommandRunner : public QObject {
    Q_OBJECT

private:
    GitFixture m_fixture;
    QString m_fakeGit;

    // Changes the environment of the whole test process, so it holds for each later run until
    // cleanup() unsets the variable.
    void useFakeGit() { qputenv("VANTREL_TOOL_GIT", QFile::encodeName(m_fakeGit)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.isValid());
        m_fakeGit = m_fixture.path(u"fake-git"_s);
        GitFixture::write(m_fakeGit, environmentScript);
        // Without the execute bit the system would refuse to start the script.
        QFile::setPermissions(m_fakeGit, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Runs after each test and each data row, also after a failed one, so a fake git or an ssh
    // command can't leak into the next.
    void cleanup()
    {
        qunsetenv("VANTREL_TOOL_GIT");
        qunsetenv("GIT_SSH_COMMAND");
        qunsetenv("FAKE_SSH_CONFIG");
    }

    void largeOutputArrivesWhole()
    {
        const QString repo = m_fixture.createRepository(u"large"_s);
        QByteArray big;
        // Numbered lines make each stretch of the file different, so a lost, repeated or swapped
        // chunk shows up in the comparison. The loop stops at the first size of 6 MiB or more.
        for (int i = 0; big.size() < 6 * 1024 * 1024; ++i)
            big += "line " + QByteArray::number(i) + " of a long file with some text in it\n";
        GitFixture::write(repo + u"/big.txt"_s, big);
        m_fixture.git(repo, { u"add"_s, u"big.txt"_s });
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"big"_s });
        const auto output = GitCommandRunner::run({ u"show"_s, u"HEAD:big.txt"_s }, repo);
        QVERIFY(output.ok());
        QCOMPARE(output->exitCode, 0);
        QCOMPARE(output->standardOutput.size(), big.size());
        QVERIFY(output->standardOutput == big);
        QVERIFY(!output->truncated);

        GitCommandRunner::Request bounded { { u"show"_s, u"HEAD:big.txt"_s }, repo };
        // Reaching the limit is not an error: the run still succeeds, keeps exactly the first
        // 100000 bytes and reports the cut through truncated.
        bounded.outputLimit = 100000;
        const auto head = GitCommandRunner::run(bounded);
        QVERIFY(head.ok());
        QVERIFY(head->truncated);
        QVERIFY(head->standardOutput == big.left(100000));
    }

    // Input far larger than a pipe holds reaches git whole while git writes
    // its answer: hash-object names the same blob as for the file.
    void largeInputArrivesWhole()
    {
        const QString repo = m_fixture.createRepository(u"input"_s);
        QByteArray big;
        // The NUL after each name shows that input is passed on by length and not as a C string,
        // which would end after "name 0".
        for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
            big += "name " + QByteArray::number(i) + '\0';
        GitFixture::write(repo + u"/input.bin"_s, big);
        GitCommandRunner::Request request { { u"hash-object"_s, u"--stdin"_s }, repo };
        request.standardInput = big;
        const auto output = GitCommandRunner::run(request);
        QVERIFY(output.ok());
        QCOMPARE(output->exitCode, 0);
        QCOMPARE(output->stdoutString().trimmed(), m_fixture.git(repo, { u"hash-object"_s, u"input.bin"_s }));
    }

    // A hook may leave a job behind: one that keeps git's pipes open must not
    // hold the run, and one that detached properly must be left to finish.
    void hookBackgroundWork_data()
    {
        QTest::addColumn<QByteArray>("hook");
        QTest::addColumn<bool>("holdsPipes");
        // The background sleep inherits the hook's output streams, so they stay open for 12
        // seconds after git has exited. A run that waited for end of file would last as long.
        QTest::newRow("job holding the pipes") << QByteArray("sleep 12 &\necho $! > \"$MARK.pid\"\n") << true;
        // All three streams are redirected, so this job holds no pipe. It writes its mark a second
        // later, which it can only do if it outlives the run.
        QTest::newRow("detached job") << QByteArray("( sleep 1; echo done > \"$MARK\" ) >/dev/null 2>&1 </dev/null &\n")
                                      << false;
    }

    void hookBackgroundWork()
    {
        QFETCH(QByteArray, hook);
        QFETCH(bool, holdsPipes);
        const QString repo = m_fixture.freshRepository();
        // The mark lies beside the repository, not in it: for a repository "/tmp/r" the files are
        // "/tmp/r-mark" and "/tmp/r-mark.pid".
        const QByteArray mark = QFile::encodeName(repo + u"-mark"_s);
        const QString hookFile = repo + u"/.git/hooks/post-commit"_s;
        GitFixture::write(hookFile, "#!/bin/sh\nMARK='" + mark + "'\n" + hook);
        QFile::setPermissions(hookFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const auto output
            = GitCommandRunner::run({ u"commit"_s, u"--allow-empty"_s, u"-m"_s, u"with a hook"_s }, repo, Kind::Change);
        QVERIFY(output.ok());
        QCOMPARE(output->exitCode, 0);
        QVERIFY(output->stdoutString().contains(u"with a hook"_s));
        if (holdsPipes) {
            // The file is complete by now, since git waits for the post-commit hook and the hook
            // writes the pid before it exits.
            const qint64 job = GitFixture::read(QFile::decodeName(mark) + u".pid"_s).trimmed().toLongLong();
            // A missing or unreadable pid parses as 0, and kill() with 0 would signal the test's
            // own process group.
            QVERIFY(job > 0);
            // Must come before the kill below. The job being alive proves both that the run
            // returned within its 12 seconds and that the runner did not end it.
            QVERIFY2(!processGone(job), "the run waited for the hook's job or ended it");
            ::kill(static_cast<pid_t>(job), SIGKILL);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFile::decodeName(mark)), 5000);
        }
    }

    // run() fails only when git gave no result; an exit status is left to checked(), which turns a
    // non-zero one into an error. A missing config key exits with 1 and prints nothing, so the
    // message falls back to the status, while rev-parse supplies its own text.
    void nonZeroExitIsAResult()
    {
        const QString repo = m_fixture.createRepository(u"exit"_s);
        const auto output = GitCommandRunner::run({ u"config"_s, u"--get"_s, u"no.such.key"_s }, repo);
        QVERIFY(output.ok());
        QCOMPARE(output->exitCode, 1);
        const auto verdict = GitRepositoryClient::checked(output);
        QVERIFY(!verdict.ok());
        QCOMPARE(verdict.error().errorDescription(), u"Git exited with status 1."_s);

        const auto failed = GitRepositoryClient::checked(
            GitCommandRunner::run({ u"rev-parse"_s, u"--verify"_s, u"no-such-ref"_s }, repo));
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error().errorDescription(), u"fatal: Needed a single revision"_s);
    }

    void checked_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("standardOutput");
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<QString>("message"); // empty: passes

        // Only the exit code decides: text on standard error does not make a run with status 0
        // fail.
        QTest::newRow("success with a warning") << 0 << QByteArray("out") << QByteArray("warning: x\n") << QString();
        QTest::newRow("stderr trimmed") << 1 << QByteArray("ignored") << QByteArray("  fatal: no\n") << u"fatal: no"_s;
        // Standard error holding nothing but white space counts as empty, so the trimmed standard
        // output becomes the message.
        QTest::newRow("blank stderr falls back to stdout")
            << 1 << QByteArray("\n  nothing to commit \n") << QByteArray(" \n\n") << u"nothing to commit"_s;
        QTest::newRow("nothing written") << 128 << QByteArray() << QByteArray() << u"Git exited with status 128."_s;
        // Progress updates end in a carriage return and share the stream with the real message. Of
        // these lines only the last may reach the user.
        QTest::newRow("progress before the message")
            << 128 << QByteArray()
            << QByteArray("remote: Enumerating objects: 5, done.\nReceiving objects:  50% (1/2)\r"
                          "Receiving objects: 100% (2/2), done.\nfatal: early EOF\n")
            << u"fatal: early EOF"_s;
        QTest::newRow("pull refused after its fetch")
            << 128 << QByteArray()
            << QByteArray("remote: Enumerating objects: 4, done.\nremote: Counting objects: 100% (4/4), done.\n"
                          "remote: Total 3 (delta 0), reused 0 (delta 0), pack-reused 0\n"
                          "Unpacking objects: 100% (3/3), 254 bytes | 254.00 KiB/s, done.\n"
                          "From /tmp/origin\n   1a2b3c4..5d6e7f8  main       -> origin/main\n"
                          "fatal: Not possible to fast-forward, aborting.\n")
            << u"fatal: Not possible to fast-forward, aborting."_s;
        // Here the lines before the error carry the reason, "fetch first", so they have to survive
        // the filtering that the rows above expect.
        QTest::newRow("push rejected, and why")
            << 1 << QByteArray()
            << QByteArray("To /tmp/origin.git\n ! [rejected]        main -> main (fetch first)\n"
                          "error: failed to push some refs to '/tmp/origin.git'\n")
            << u"To /tmp/origin.git\n ! [rejected]        main -> main (fetch first)\n"
               "error: failed to push some refs to '/tmp/origin.git'"_s;
    }

    void checked()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, standardOutput);
        QFETCH(QByteArray, standardError);
        QFETCH(QString, message);
        const GitCommandOutput output { standardOutput, standardError, exitCode };
        const auto verdict = GitRepositoryClient::checked(output);
        // An empty expected message stands for a passing verdict, so the same column checks both
        // the outcome and the text.
        QCOMPARE(verdict.ok(), message.isEmpty());
        if (verdict.ok())
            QCOMPARE(verdict->standardOutput, standardOutput);
        else
            QCOMPARE(verdict.error().errorDescription(), message);
    }

    void decodingRepairsBadBytes()
    {
        // The literal is split because "b" is a hex digit: written in one piece, the escape would
        // swallow it.
        const GitCommandOutput output { QByteArray("a\xff"
                                                   "b"),
            QByteArray("\xc3"), 0 };
        QCOMPARE(output.stdoutString(), u"a\uFFFDb"_s);
        // 0xC3 opens a two-byte UTF-8 sequence that never continues, so a cut at the very end also
        // becomes one replacement character.
        QCOMPARE(output.stderrString(), u"\uFFFD"_s);
        // Decoding works on a copy; the raw bytes a, 0xFF and b stay as git wrote them.
        QCOMPARE(output.standardOutput.size(), 3);
    }

    void missingFolderCannotStart()
    {
        const auto output = GitCommandRunner::run({ u"status"_s }, m_fixture.path(u"does-not-exist"_s));
        QVERIFY(!output.ok());
        QVERIFY2(output.error().errorDescription().startsWith(u"Git could not be started: "_s),
            qPrintable(output.error().errorDescription()));

        // The folder exists this time, so only the program can be the cause. Both cases must give
        // an error from run() itself, not an exit code.
        qputenv("VANTREL_TOOL_GIT", "/nonexistent/git");
        const auto missing = GitCommandRunner::run({ u"status"_s }, m_fixture.root());
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().errorDescription().startsWith(u"Git could not be started: "_s));
    }

    // "unset" is what the script prints for a variable that is absent, as distinct from one that
    // is set but empty.
    void environment_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("userSshCommand");
        QTest::addColumn<QByteArray>("configuredSshCommand");
        QTest::addColumn<QString>("optionalLocks");
        QTest::addColumn<QString>("sshCommand");

        QTest::newRow("query takes no optional locks")
            << int(Kind::Query) << QByteArray() << QByteArray() << u"0"_s << u"unset"_s;
        QTest::newRow("change may take locks")
            << int(Kind::Change) << QByteArray() << QByteArray() << u"unset"_s << u"unset"_s;
        // BatchMode makes ssh fail instead of asking for a password, a question nobody could
        // answer here.
        QTest::newRow("network without an ssh command")
            << int(Kind::Network) << QByteArray() << QByteArray() << u"unset"_s << u"ssh -o BatchMode=yes"_s;
        // With both sources filled, the environment variable wins over the configured command, and
        // the option is appended to it.
        QTest::newRow("the user's GIT_SSH_COMMAND is kept")
            << int(Kind::Network) << QByteArray("ssh -i /keys/id") << QByteArray("ignored") << u"unset"_s
            << u"ssh -i /keys/id -o BatchMode=yes"_s;
        // The script answers "config" with FAKE_SSH_CONFIG, and exits with 1 when that is empty,
        // as git does for a key that is not set.
        QTest::newRow("core.sshCommand is kept") << int(Kind::Network) << QByteArray() << QByteArray("myssh -p 2222")
                                                 << u"unset"_s << u"myssh -p 2222 -o BatchMode=yes"_s;
    }

    void environment()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, userSshCommand);
        QFETCH(QByteArray, configuredSshCommand);
        QFETCH(QString, optionalLocks);
        QFETCH(QString, sshCommand);
        useFakeGit();
        // A locale other than C is needed to tell an override by the runner from a value simply
        // inherited.
        qputenv("LC_ALL", "de_DE.UTF-8");
        qputenv("LANG", "de_DE.UTF-8");
        if (!userSshCommand.isEmpty())
            qputenv("GIT_SSH_COMMAND", userSshCommand);
        if (!configuredSshCommand.isEmpty())
            qputenv("FAKE_SSH_CONFIG", configuredSshCommand);
        const auto output = GitCommandRunner::run(
            { u"status"_s, u"--"_s, u"a b"_s, u"$(touch x)"_s }, m_fixture.root(), static_cast<Kind>(kind));
        // Done before the first check, because a failing one would return and leave the German
        // locale to later tests.
        qputenv("LC_ALL", "C.UTF-8");
        qputenv("LANG", "C.UTF-8");
        QVERIFY(output.ok());
        const QStringList lines = output->stdoutString().split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.filter(u"stdin had"_s).size(), "stdin must be empty");
        // What the app parses is in C; whatever may run the user's hooks keeps the user's locale.
        const QString locale = kind == int(Kind::Query) ? u"C"_s : u"de_DE.UTF-8"_s;
        QVERIFY2(lines.contains(u"LC_ALL="_s + locale), qPrintable(lines.join(u'|')));
        QVERIFY(lines.contains(u"LANG="_s + locale));
        QVERIFY(lines.contains(u"GIT_TERMINAL_PROMPT=0"_s));
        // Hooks inherit the environment: nothing of ours may change how their pathspecs match.
        QVERIFY(lines.contains(u"GIT_LITERAL_PATHSPECS="_s));
        QVERIFY(lines.contains(u"GIT_OPTIONAL_LOCKS="_s + optionalLocks));
        QVERIFY2(lines.contains(u"GIT_SSH_COMMAND="_s + sshCommand), qPrintable(lines.join(u'|')));
        QCOMPARE(
            lines.filter(u"arg="_s), QStringList({ u"arg=status"_s, u"arg=--"_s, u"arg=a b"_s, u"arg=$(touch x)"_s }));
        // Had a shell seen the last argument, it would have run touch in the working folder and
        // left a file named x there.
        QVERIFY(!QFileInfo::exists(m_fixture.path(u"x"_s)));
    }

    // What is given for standard input goes to git as it reads; a git that stops reading is no hang.
    void standardInput()
    {
        useFakeGit();
        QByteArray input = "first line\n";
        // The script reads one line and exits, leaving the rest unread. A megabyte is more than a
        // pipe holds by default, so the runner is still writing when the reading end closes.
        while (input.size() < 1024 * 1024)
            input += "more of the message, line after line\n";
        GitCommandRunner::Request request { { u"status"_s }, m_fixture.root(), Kind::Change };
        request.standardInput = input;
        const auto output = GitCommandRunner::run(request);
        QVERIFY(output.ok());
        QVERIFY2(output->stdoutString().contains(u"stdin had: first line"_s), qPrintable(output->stdoutString()));
    }

    void networkRunEndsAfterItsTimeLimit()
    {
        useFakeGit();
        auto control = std::make_shared<GitRunControl>();
        control->setNetworkTimeout(std::chrono::seconds(1));
        const QString pidFile = m_fixture.path(u"hang.pid"_s);
        const auto output = GitCommandRunner::run({ u"hang"_s, pidFile }, m_fixture.root(), Kind::Network, control);
        QVERIFY(!output.ok());
        QCOMPARE(output.error().errorDescription(), u"Git did not answer within 1 s."_s);
        // The pid is that of the sleep started by the script, not of the script, so its end shows
        // that the limit reaches git's children too.
        const qint64 pid = GitFixture::read(pidFile).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    }

    void networkLimitCountsSilenceOnly()
    {
        useFakeGit();
        auto control = std::make_shared<GitRunControl>();
        control->setNetworkTimeout(std::chrono::seconds(1));
        const auto output = GitCommandRunner::run({ u"trickle"_s }, m_fixture.root(), Kind::Network, control);
        QVERIFY2(output.ok(), qPrintable(output.error().errorDescription()));
        QCOMPARE(output->exitCode, 0);
        QVERIFY(output->stderrString().contains(u"Receiving objects: 6"_s));
    }

    void cancellingEndsEveryRun()
    {
        useFakeGit();
        auto control = std::make_shared<GitRunControl>();
        const QString first = m_fixture.path(u"first.pid"_s);
        const QString second = m_fixture.path(u"second.pid"_s);
        // runAll() blocks until its runs end, so it needs another thread while this one waits and
        // then cancels.
        auto future = QtConcurrent::run([control, first, second, root = m_fixture.root()] {
            return GitCommandRunner::runAll(
                { { { u"hang"_s, first }, root, Kind::Query }, { { u"hang"_s, second }, root, Kind::Change } },
                control);
        });
        // Each run would last 30 seconds, so both pid files can appear in time only if the two
        // overlap. Waiting for them makes sure that cancel() meets running processes.
        QTRY_VERIFY(!GitFixture::read(first).isEmpty() && !GitFixture::read(second).isEmpty());
        control->cancel();
        // Checked before result(), which would otherwise block the test for as long as the runs go
        // on.
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 5000);
        const auto results = future.result();
        QCOMPARE(results.size(), 2);
        QVERIFY(!results[0].ok() && !results[1].ok());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(GitFixture::read(first).trimmed().toLongLong()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(GitFixture::read(second).trimmed().toLongLong()), 5000);
    }
};

// The runner needs no display, so the test runs under a plain QCoreApplication. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestGitCommandRunner)
#include "tst_gitcommandrunner.moc"
