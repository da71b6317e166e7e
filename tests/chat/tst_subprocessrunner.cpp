/*
 * Runs real shell and Python children through SubprocessRunner and checks what comes back: parsed
 * output lines, stdin accounting, stderr, exit status and the end of the whole process group. Most
 * tests build a Run, which connects its handlers, starts the child and collects lines as short
 * strings while the test waits in the event loop. The binary has a second role: started with
 * appFlag it becomes an application that owns an agent, so that a test can kill it and watch the
 * agent's processes disappear. Process ids printed by the scripts are checked against /proc, which
 * ties these tests to Linux.
 */
#include "chat/subprocessrunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <any>
#include <memory>

#include <csignal>
#include <cstdio>

namespace {

// Gone: no such process, or only its exit status is left (a zombie).
bool processGone(qint64 pid)
{
    // The stat line reads "42 (sh) Z 1 ...": the state letter comes two characters after the
    // closing parenthesis. The program name may itself contain parentheses, hence the search for
    // the last one: here it is at index 6 and the state at index 8.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // A process that vanishes between open and read can leave the text empty; with no parenthesis
    // found it counts as gone.
    return close < 0 || text.mid(close + 2, 1) == "Z" || text.mid(close + 2, 1) == "X";
}

SubprocessRunner::Config shell(const QString& script)
{
    // The script is the argument after -c, so anything a test appends to the arguments reaches the
    // script as $0, $1 and so on. Stdin is not written unless a test sets writesStdin.
    return { QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script }, {}, std::nullopt, false };
}

SubprocessRunner::Config python(const QString& code)
{
    return { QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), code }, {}, std::nullopt, false };
}

QString describe(const SubprocessRunner::Line& line)
{
    if (line.kind == SubprocessRunner::Line::Kind::Raw)
        return QStringLiteral("raw:") + line.text;
    // The keys come out sorted, not in the order they were written: {"type":"a","n":1} becomes
    // "json:n,type". The values are left out, so tests compare only the kind of line and its keys.
    QStringList keys = line.object.keys();
    return QStringLiteral("json:") + keys.join(u',');
}

// Starts a runner and records its lines.
struct Run {
    // The handlers below capture `this`, so a Run has to stay at the address where it was built.
    // The runner is also their context object, which disconnects them when it is destroyed.
    std::unique_ptr<SubprocessRunner> runner = std::make_unique<SubprocessRunner>();
    QStringList lines;
    bool finished = false;
    Status started = Status::success();

    explicit Run(const SubprocessRunner::Config& config)
    {
        // Both connections are made before start(), so that nothing the runner reports can be
        // missed.
        QObject::connect(runner.get(), &SubprocessRunner::lineReceived, runner.get(),
            [this](const SubprocessRunner::Line& line) { lines.append(describe(line)); });
        QObject::connect(runner.get(), &SubprocessRunner::finished, runner.get(), [this] { finished = true; });
        // The status is kept rather than checked, because startFailures needs a Run whose start
        // went wrong.
        started = runner->start(config);
    }
};

// A shell that ignores SIGTERM and has a grandchild that ignores it too;
// prints the grandchild's pid, then its own.
const QString stubbornShell = QStringLiteral("trap '' TERM; sleep 300 & echo $!; echo $$; wait; wait");

// Run as the application that gets killed: starts the stubborn shell, which
// never reads the input it is given, prints its lines and waits.
constexpr const char* appFlag = "--app-with-agent";

int runApp()
{
    SubprocessRunner runner;
    SubprocessRunner::Config config = shell(stubbornShell);
    // Gives the child a stdin pipe held by this process, which the shell never reads from.
    config.writesStdin = true;
    QObject::connect(&runner, &SubprocessRunner::lineReceived, &runner, [](const SubprocessRunner::Line& line) {
        std::printf("%s\n", qPrintable(line.text));
        // Stdout is a pipe here and therefore fully buffered; without the flush the waiting test
        // would not see the process ids while this program keeps running.
        std::fflush(stdout);
    });
    if (!runner.start(config).ok())
        return 1;
    // Nothing here quits the event loop: the program stays until the test kills it.
    return QCoreApplication::exec();
}

} // namespace

class TestSubprocessRunner final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Children start as the app starts them.
        qputenv(ChildProcess::tetherVariable, VANTREL_TETHER);
    }

    void linesAreSplitTrimmedAndParsed()
    {
        // Every kind of line in one output, with a character split across two
        // writes and a last line without a newline.
        Run run(python(QStringLiteral(R"(
import sys, time
w = sys.stdout.buffer
w.write(b'{"type":"a","n":1}\n[1,2]\n42\n\n   \n{}\r\n')
w.write(b'bad \xff line\nsplit \xc3'); w.flush(); time.sleep(0.2)
w.write(b'\xa9 end\n  padded  \n{"last":true}')
)")));
        QVERIFY(run.started.ok());
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        const QStringList expected { QStringLiteral("json:n,type"), QStringLiteral("raw:[1,2]"),
            QStringLiteral("raw:42"), QStringLiteral("json:"), QStringLiteral("raw:split \u00e9 end"),
            QStringLiteral("raw:padded"), QStringLiteral("json:last") };
        QCOMPARE(run.lines, expected);
        QVERIFY(run.runner->exitStatus());
        QVERIFY(run.runner->exitStatus()->succeeded());
    }

    // A line that arrives over many reads is delivered whole, before the
    // lines after it.
    void longLineArrivesWholeAndInOrder()
    {
        // Nine writes of 1 MiB with pauses between them make one JSON line of a little over 9 MiB,
        // far more than a pipe holds at once.
        Run run(python(QStringLiteral(R"(
import sys, time
w = sys.stdout.buffer
w.write(b'first\n{"text":"')
for _ in range(9):
    w.write(b'x' * (1024 * 1024)); w.flush(); time.sleep(0.01)
w.write(b'"}\nlast\n')
)")));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 20000);
        QCOMPARE(run.lines,
            (QStringList { QStringLiteral("raw:first"), QStringLiteral("json:text"), QStringLiteral("raw:last") }));
    }

    // The line mapper turns each line into what it means off the main thread,
    // in order, and the main thread gets only that.
    void mappedLinesArriveInOrderOffTheMainThread()
    {
        // Built by hand instead of with Run, because Run starts the child in its constructor and
        // the mapper has to be set before that.
        auto runner = std::make_unique<SubprocessRunner>();
        QList<QThread*> threads;
        // The list is filled from another thread without a lock; the test reads it only after
        // finished has arrived.
        runner->setLineMapper([&threads](SubprocessRunner::Line& line) {
            threads.append(QThread::currentThread());
            const QString meaning = line.kind == SubprocessRunner::Line::Kind::Json
                ? QStringLiteral("json:%1").arg(line.object.value(QLatin1String("text")).toString().size())
                : QStringLiteral("raw:") + line.text;
            // `meaning` was worked out from both fields, so they can be emptied only now. Emptying
            // them keeps the 9 MiB text out of what is delivered, which objectsDelivered checks.
            line.object = {};
            line.text.clear();
            line.meaning = meaning;
        });
        QStringList meanings;
        bool objectsDelivered = false;
        QObject::connect(
            runner.get(), &SubprocessRunner::lineReceived, runner.get(), [&](const SubprocessRunner::Line& line) {
                objectsDelivered |= !line.object.isEmpty();
                // any_cast throws if `meaning` holds something other than a QString, so the type
                // must match what the mapper stores.
                meanings.append(std::any_cast<QString>(line.meaning));
            });
        bool finished = false;
        QObject::connect(runner.get(), &SubprocessRunner::finished, runner.get(), [&finished] { finished = true; });
        QVERIFY(runner
                    ->start(python(QStringLiteral(R"(
import sys
sys.stdout.write('first\n{"text":"' + 'x' * (9 * 1024 * 1024) + '"}\nlast')
)")))
                    .ok());
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        // The text is 9 * 1024 * 1024 = 9437184 characters long, so the count shows that nothing
        // was cut off.
        QCOMPARE(meanings,
            (QStringList { QStringLiteral("raw:first"), QStringLiteral("json:9437184"), QStringLiteral("raw:last") }));
        QVERIFY(!objectsDelivered);
        // One entry per mapper call: three lines, three calls. The entries may name the same
        // thread; they only must not name this one.
        QCOMPARE(threads.size(), 3);
        QVERIFY(!threads.contains(QThread::currentThread()));
    }

    void overlongLineIsSkipped()
    {
        // The middle line is 65 MiB and is dropped whole, with no partial line in its place. The 9
        // MiB lines in the tests above are delivered, so the limit lies between the two sizes.
        Run run(python(
            QStringLiteral("import sys\nsys.stdout.write('before\\n' + 'x' * (65 * 1024 * 1024) + '\\nafter\\n')\n")));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 20000);
        QCOMPARE(run.lines, (QStringList { QStringLiteral("raw:before"), QStringLiteral("raw:after") }));
    }

    void stdinLinesReachALongLivedChild()
    {
        auto config = shell(QStringLiteral("while read line; do echo \"got $line\"; done"));
        config.writesStdin = true;
        Run run(config);
        run.runner->send(QStringLiteral("one"));
        run.runner->send(QStringLiteral("zwei \u00fc"));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines.size(), 2, 5000);
        QCOMPARE(run.lines, (QStringList { QStringLiteral("raw:got one"), QStringLiteral("raw:got zwei \u00fc") }));
        // The loop is waiting for more input, so two answered lines must not end the stream.
        QVERIFY(!run.finished);
        run.runner->terminate();
        // Checked without waiting: finished has to be emitted before terminate() returns.
        QVERIFY(run.finished);
        run.runner->send(QStringLiteral("after the end is dropped"));
    }

    // What the child took from its stdin, counted from the pipe: all of it
    // from a child that reads one line, nothing of the second line it never
    // reads, and the same once it has been ended.
    void stdinReadCountsWhatTheChildTook()
    {
        // After its one read the shell only sleeps, so it stays alive while the second line lies
        // unread in the pipe.
        auto config = shell(QStringLiteral("read line; echo \"got $line\"; sleep 30"));
        config.writesStdin = true;
        Run run(config);
        run.runner->send(QStringLiteral("one"));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines, QStringList { QStringLiteral("raw:got one") }, 5000);
        // Three letters and the newline that send() adds make 4 bytes; the second line brings the
        // total sent to 8, while the count read stays at 4.
        QCOMPARE(run.runner->stdinSent(), 4);
        QCOMPARE(run.runner->stdinRead(), 4);
        run.runner->send(QStringLiteral("two"));
        QCOMPARE(run.runner->stdinSent(), 8);
        QCOMPARE(run.runner->stdinRead(), 4);
        run.runner->terminate();
        QVERIFY(run.finished);
        // The end of the child must not make the four unread bytes count as taken.
        QCOMPARE(run.runner->stdinRead(), 4);
    }

    void stdinIsNullUnlessWritten()
    {
        // With a pipe left open this would wait forever.
        Run run(shell(QStringLiteral("cat; echo done")));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        // cat meets the end of its input at once and prints nothing, so the only line comes from
        // echo.
        QCOMPARE(run.lines, QStringList { QStringLiteral("raw:done") });
    }

    void workingFolderAndEnvironment()
    {
        QTemporaryDir dir;
        auto config = shell(QStringLiteral("pwd; echo \"$ONLY\"; echo \"${HOME:-no home}\""));
        config.currentDirectoryURL = QUrl::fromLocalFile(dir.path());
        // This set replaces the inherited environment instead of adding to it: HOME is gone, and
        // the script prints its fallback text.
        config.environment = QHash<QString, QString> { { QStringLiteral("ONLY"), QStringLiteral("this") } };
        Run run(config);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        // The child may report its folder with symbolic links resolved, so the expected path is
        // made canonical as well.
        QCOMPARE(run.lines,
            (QStringList { QStringLiteral("raw:") + QDir(dir.path()).canonicalPath(), QStringLiteral("raw:this"),
                QStringLiteral("raw:no home") }));
    }

    void exitStatusAndStderrTail()
    {
        Run run(shell(QStringLiteral("echo first >&2; echo; echo second >&2; echo third >&2; exit 4")));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        QVERIFY(run.runner->exitStatus());
        QCOMPARE(run.runner->exitStatus()->code, 4);
        QVERIFY(!run.runner->wasTerminated());
        // The tail is counted in lines from the end and carries no trailing newline. The empty
        // line on stdout plays no part in it.
        QCOMPARE(run.runner->stderrTail(2), QStringLiteral("second\nthird"));
    }

    void stderrKeepsOnlyItsEnd()
    {
        Run run(python(QStringLiteral(
            "import sys\nsys.stderr.write('\\u00e9' * 100000 + 'END')\nsys.stderr.flush()\nprint('x')\n")));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        const QString text = run.runner->stderrText();
        QVERIFY(text.size() <= SubprocessRunner::stderrKeptCharacters);
        QVERIFY(text.endsWith(QStringLiteral("\u00e9\u00e9END")));
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // The message column holds only a fragment that the error must contain, not the full text.
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/agent") << QString()
                                         << QStringLiteral("No such file or directory");
        QTest::newRow("relative name is never searched")
            << QStringLiteral("sh") << QString() << QStringLiteral("not found");
        QTest::newRow("not executable") << QStringLiteral("plain-file") << QString()
                                        << QStringLiteral("Permission denied");
        QTest::newRow("missing working folder")
            << QStringLiteral("/bin/sh") << QStringLiteral("/nonexistent/folder") << QStringLiteral("does not exist");
    }
    void startFailures()
    {
        QFETCH(QString, executable);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The row can only carry a placeholder name, since the temporary folder does not exist
        // until the test body runs. The file is a valid script without execute permission, so the
        // permission alone is at fault.
        if (executable == QLatin1String("plain-file")) {
            executable = dir.filePath(executable);
            QFile file(executable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho hi\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
        SubprocessRunner::Config config { executable, {}, {}, std::nullopt, false };
        if (!folder.isEmpty())
            config.currentDirectoryURL = QUrl::fromLocalFile(folder);
        Run run(config);
        QVERIFY(!run.started.ok());
        QVERIFY2(run.started.error().contains(message), qPrintable(run.started.error()));
        // Gives a late signal time to arrive, so the two checks below show that a failed start
        // reports neither lines nor an end.
        QTest::qWait(50);
        QVERIFY(run.lines.isEmpty());
        QVERIFY(!run.finished);
    }

    void terminateEndsTheWholeGroup()
    {
        Run run(shell(stubbornShell));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines.size(), 2, 5000);
        // mid(4) drops the "raw:" that describe() puts in front. The shell sets its trap before it
        // starts the grandchild, so once both ids are printed both processes already ignore
        // SIGTERM.
        const qint64 grandchild = run.lines.at(0).mid(4).toLongLong();
        const qint64 child = run.lines.at(1).mid(4).toLongLong();
        // The runner's process id has to be that of the shell itself, not of some process in
        // between.
        QCOMPARE(child, run.runner->processId());
        QVERIFY(!processGone(child));
        QVERIFY(!processGone(grandchild));

        run.runner->terminate();
        QVERIFY(run.finished); // the stream ends at once, not after the kill
        QVERIFY(run.runner->wasTerminated());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child) && processGone(grandchild), 10000);
    }

    void destroyingTheRunnerEndsTheGroup()
    {
        auto run = std::make_unique<Run>(shell(stubbornShell));
        QTRY_COMPARE_WITH_TIMEOUT(run->lines.size(), 2, 5000);
        const qint64 grandchild = run->lines.at(0).mid(4).toLongLong();
        const qint64 child = run->lines.at(1).mid(4).toLongLong();
        // The ids were copied out first, because the recorded lines go away together with the Run.
        run.reset();
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child) && processGone(grandchild), 10000);
    }

    void argumentsArriveAsGiven()
    {
        const QStringList arguments { QStringLiteral("--"), QString(), QStringLiteral("two words"),
            QStringLiteral("-x"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("--resume") };
        SubprocessRunner::Config config = shell(QStringLiteral("for a in \"$@\"; do echo \"[$a]\"; done"));
        // With sh -c the first argument after the script becomes $0, and "$@" starts at $1. The
        // extra "sh" fills $0; without it the leading "--" would be missing from the output.
        config.arguments << QStringLiteral("sh") << arguments;
        Run run(config);
        QVERIFY(run.started.ok());
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        QStringList expected;
        for (const QString& argument : arguments)
            expected << QStringLiteral("raw:[") + argument + u']';
        QCOMPARE(run.lines, expected);
    }

    void agentGroupEndsWhenTheAppIsKilled()
    {
        QProcess app;
        // Starts this same test binary again; main() sees the flag and calls runApp() instead of
        // running the tests.
        app.setProgram(QCoreApplication::applicationFilePath());
        app.setArguments({ QString::fromLatin1(appFlag) });
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start();
        QVERIFY(app.waitForStarted());
        QByteArray output;
        // The macro evaluates its condition repeatedly, so each try appends what has arrived since
        // the last one until both lines are complete.
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput()).count('\n') >= 2, 5000);
        const QList<QByteArray> lines = output.split('\n');
        const qint64 grandchild = lines.at(0).toLongLong();
        const qint64 child = lines.at(1).toLongLong();
        // toLongLong gives 0 for text that is not a number, and processGone(0) would be true, so
        // bad output has to be caught here.
        QVERIFY(grandchild > 0 && child > 0);
        QVERIFY(!processGone(child));
        QVERIFY(!processGone(grandchild));

        ::kill(pid_t(app.processId()), SIGKILL);
        // SIGKILL cannot be handled, so no destructor runs in the app, and the child and
        // grandchild have to end without its help.
        QVERIFY(app.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child) && processGone(grandchild), 5000);
    }

    void grandchildHoldingStdoutDoesNotKeepTheStreamOpen()
    {
        // The child exits at once; the grandchild keeps the pipe open and is
        // ended with the stream.
        Run run(shell(QStringLiteral("sleep 300 & echo $!; exit 0")));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 5000);
        QCOMPARE(run.lines.size(), 1);
        const qint64 grandchild = run.lines.at(0).mid(4).toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), 10000);
    }
};

// Written out instead of using a QTEST macro because the flag has to be looked at before the test
// framework parses the arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], appFlag) == 0)
        return runApp();
    TestSubprocessRunner test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_subprocessrunner.moc"
