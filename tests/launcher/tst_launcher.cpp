/*
 * Runs the vantrel program as a child process and judges it from outside, by its exit code, its
 * output and, where it matters, the dynamic loader's list of opened libraries. A typical test
 * creates a ScopedHome, fills it with an agent's database if the row asks for one, builds an
 * environment without a display, and hands both to runProgram. The home has to exist before the
 * environment is copied, since no test passes it to the child by another way. loadedObjects then
 * turns the loader's log on standard error into names that are searched for libraries which must,
 * or must not, be there.
 */
#include "support/collectorfixtures.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The defaults describe a failed run, so a Run that runProgram returns unfilled fails the tests'
// checks for a crash and for the exit code.
struct Run {
    int exitCode = -1;
    bool crashed = true;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and keeps its two output channels apart, because standard error may
// carry the loader's log while standard output is compared with expected text. No failure is
// raised here: the caller has to look at `crashed` and `exitCode`.
Run runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    // False after 60 seconds, and also when the program could not be started at all; both leave
    // the Run at its defaults. While it waits, QProcess drains the pipes, so a long loader log
    // cannot block the child.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        // Waits until the killed child is gone, so that the QProcess is not destroyed while its
        // process still runs.
        process.waitForFinished();
        return run;
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    // The exit code means something only after a normal exit, which is why the tests check
    // `crashed` first.
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// No display either: a path that reached for one would fail, not just load.
QProcessEnvironment displayFreeEnvironment()
{
    // A copy of this process's environment as it is at the moment of the call; later changes to
    // this process do not reach it, and changes to the copy touch only the child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Every shared object the dynamic loader mapped during the run, at start and
// later (plugins, dlopen), as it reports them under LD_DEBUG=files.
QStringList loadedObjects(const QByteArray& loaderLog)
{
    // The loader announces an object with a line such as "file=libz.so.1 [0];  needed by ...",
    // which yields "libz.so.1", or with "dynamically loaded by" for dlopen. Its further lines
    // about the same object, such as "generating link map", do not match. The name may be a bare
    // library name or a full path, so callers search within it rather than compare it whole.
    static const QRegularExpression file(QStringLiteral("\\sfile=(\\S+)\\s+\\[\\d+\\];\\s+(needed|dynamically)"));
    QStringList objects;
    // The program's own messages share this stream with the loader's; they lack the pattern and
    // drop out.
    for (const QString& line : QString::fromLocal8Bit(loaderLog).split(u'\n')) {
        const QRegularExpressionMatch match = file.match(line);
        if (match.hasMatch())
            objects << match.captured(1);
    }
    return objects;
}

// The copy of a shared library this process has mapped whose path matches
// `pattern`, or "" when none does.
QString libraryOfThisProcess(const QRegularExpression& pattern)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The empty result is the same as for no match, and the callers skip their row on it.
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QString source;
    for (const QString& line : QString::fromLocal8Bit(maps.readAll()).split(u'\n')) {
        // The path is the last column of a line, so a line ending in "/usr/lib/libz.so.1.3" gives
        // just that. Anonymous mappings have no path and give text the library patterns do not
        // match.
        const QString path = line.section(u' ', -1);
        // A library has several mappings, one for each of its segments, all with the same path, so
        // it does no harm that the last match wins.
        if (pattern.match(path).hasMatch())
            source = path;
    }
    return source;
}

// Cursor's state database with one composer at work, in the home's config folder.
bool writeCursorDatabase(const CollectorFixtures::ScopedHome& home)
{
    const QString state = home.config() + QStringLiteral("/Cursor/User/globalStorage/state.vscdb");
    // The run is stamped with the current time so that the composer counts as at work when the
    // program reads it. The name and the model come back in the snapshot line "[Cursor] Fix tests
    // · gpt-5" that a test looks for.
    const QByteArray header = "{\"name\":\"Fix tests\",\"unfinishedRunAt\":"
        + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ",\"modelName\":\"gpt-5\"}";
    // An empty file is a valid empty SQLite database, so the tables can be created in it. The
    // steps depend on each other, and && stops at the first that fails. The JSON is bound as a
    // parameter, which spares quoting it within the SQL.
    return CollectorFixtures::writeFile(state, {})
        && CollectorFixtures::execSql(state,
            QStringLiteral("CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, value TEXT, isArchived "
                           "INTEGER, isSubagent INTEGER);"
                           "CREATE TABLE cursorDiskKV (key TEXT PRIMARY KEY, value BLOB);"
                           "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"))
        && CollectorFixtures::execSqlBound(state,
            QStringLiteral("INSERT INTO composerHeaders VALUES ('c0ffee12', ?, 0, 0)"), { QString::fromUtf8(header) });
}

// Zevev's thread database with one thread updated a moment ago, and the
// socket of its application server.
bool writeZevevDatabase(const CollectorFixtures::ScopedHome& home)
{
    const QString threads = home.home() + QStringLiteral("/.zevev/state_5.sqlite");
    // The socket is only an empty file of that name: nothing listens on it. The thread's time goes
    // into updated_at_ms, in milliseconds, while updated_at stays NULL.
    return CollectorFixtures::writeFile(home.home() + QStringLiteral("/.zevev/ipc/ipc.sock"), {})
        && CollectorFixtures::writeFile(threads, {})
        && CollectorFixtures::execSql(threads,
            QStringLiteral("CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, model TEXT, cwd TEXT, tokens_used "
                           "INTEGER, updated_at_ms INTEGER, updated_at INTEGER, agent_nickname TEXT, name TEXT, "
                           "rollout_path TEXT, archived INTEGER);"))
        && CollectorFixtures::execSqlBound(threads,
            QStringLiteral("INSERT INTO threads VALUES ('t1', 'Port the parser', 'gpt-5.1-zevev', '/work/tools', 0, ?, "
                           "NULL, NULL, NULL, NULL, 0)"),
            { QDateTime::currentMSecsSinceEpoch() });
}

} // namespace

// QtTest fills each table by calling the function whose name ends in _data, then runs the test
// function once for each row; QFETCH finds a column by its name and type, so both sides have to
// agree. VANTREL_BINARY must be defined by the build as a string literal, because QStringLiteral
// accepts nothing else.
class TestLauncher final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The commands that need no display load nothing of the window system,
    // and nothing of the session bus or the keyring either.
    void displayFreeCommandsLoadNoWindowSystem_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Only the start of the output is compared, since what follows may change with the version
        // or the contents of the home.
        QTest::addColumn<QByteArray>("outputStart");
        QTest::newRow("--dump") << QStringList { QStringLiteral("--dump") } << QByteArray("Vantrel snapshot\n");
        // 7 March 2025 was a Friday, and the heading has to name that day rather than today.
        QTest::newRow("--dump --day") << QStringList { QStringLiteral("--dump"), QStringLiteral("--day"),
            QStringLiteral("2025-03-07") }
                                      << QByteArray("Vantrel snapshot\nUsage day: Fri Mar 7\n");
        // --dump wins over --help even when it comes second.
        QTest::newRow("--dump beside --help")
            << QStringList { QStringLiteral("--help"), QStringLiteral("--dump") } << QByteArray("Vantrel snapshot\n");
        QTest::newRow("--version") << QStringList { QStringLiteral("--version") } << QByteArray("Vantrel 0.");
        QTest::newRow("--help") << QStringList { QStringLiteral("--help") } << QByteArray("Usage: vantrel ");
    }
    void displayFreeCommandsLoadNoWindowSystem()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, outputStart);
        CollectorFixtures::ScopedHome home;
        QProcessEnvironment environment = displayFreeEnvironment();
        // Makes the loader write what it opens to standard error, so run.err is that log in this
        // test.
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        const Run run = runProgram(QStringLiteral(VANTREL_BINARY), arguments, environment);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(outputStart), run.out.constData());

        const QStringList objects = loadedObjects(run.err);
        // The loader did report: QtCore is always there.
        QVERIFY2(!objects.filter(QRegularExpression(QStringLiteral("libQt6Core\\.so"))).isEmpty(), run.err.constData());
        // The alternatives are searched for anywhere in a name and mostly lack an end, so "libxcb"
        // also catches libxcb-shm.so.0 and "libGL" catches libGLX.so.0. "platforms/" catches Qt's
        // platform plugins by their folder, whatever they are called.
        static const QRegularExpression windowSystem(QStringLiteral(
            "libQt6(Gui|Widgets|OpenGL|Svg|Charts|WebEngine\\w*|Quick\\w*|Qml\\w*|DBus)\\.so|libvantrel-window|"
            "libX11|libxcb|libGL|libEGL|libwayland|libfontconfig|libdbus-1|libsecret|libqt6keychain|platforms/"));
        const QStringList unwanted = objects.filter(windowSystem);
        QVERIFY2(unwanted.isEmpty(), qPrintable(unwanted.join(u' ')));
    }

    // The snapshot loads the network stack only to ask Cursor's account
    // service, that is when Cursor has left its login token; an empty home
    // costs no QtNetwork, TLS or proxy set-up.
    void snapshotLoadsTheNetworkOnlyForAnAccount_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("empty home") << false;
        QTest::newRow("Cursor signed in") << true;
    }
    void snapshotLoadsTheNetworkOnlyForAnAccount()
    {
        QFETCH(bool, signedIn);
        CollectorFixtures::ScopedHome home;
        if (signedIn) {
            // The token is a row of ItemTable in the same state database that holds the composers.
            // The other tables are left out, and the snapshot still has to end with exit code 0.
            const QString state = home.config() + QStringLiteral("/Cursor/User/globalStorage/state.vscdb");
            QVERIFY(CollectorFixtures::writeFile(state, {}));
            QVERIFY(CollectorFixtures::execSql(state,
                QStringLiteral("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                               "INSERT INTO ItemTable VALUES ('cursorAuth/accessToken', 'token-for-tests');")));
        }
        QProcessEnvironment environment = displayFreeEnvironment();
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        // Nothing listens there: the requests fail at once.
        environment.insert(QStringLiteral("VANTREL_CURSOR_API_BASE"), QStringLiteral("http://127.0.0.1:1"));
        const Run run = runProgram(QStringLiteral(VANTREL_BINARY), { QStringLiteral("--dump") }, environment);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Vantrel snapshot\n"), run.out.constData());

        const QStringList objects = loadedObjects(run.err);
        // Proves that there is a log to judge. Without it both lists below would be empty, and the
        // "empty home" row would pass on no evidence.
        QVERIFY2(!objects.filter(QRegularExpression(QStringLiteral("libQt6Core\\.so"))).isEmpty(), run.err.constData());
        const QStringList qtNetwork = objects.filter(QRegularExpression(QStringLiteral("libQt6Network\\.so")));
        const QStringList ours = objects.filter(QRegularExpression(QStringLiteral("libvantrel-network\\.so")));
        // The library must be present exactly when Cursor is signed in. For the empty home,
        // isEmpty() is true and signedIn false, so they differ and the check passes; had QtNetwork
        // been loaded there, both would be false and it would fail.
        QVERIFY2(qtNetwork.isEmpty() != signedIn, qPrintable(qtNetwork.join(u' ')));
        QVERIFY2(ours.isEmpty() != signedIn, qPrintable(ours.join(u' ')));
    }

    // SQLite is loaded only to read a database: a home without Cursor's or
    // Zevev's costs none of its start-up, and one with either is read.
    void snapshotLoadsSQLiteOnlyForADatabase_data()
    {
        QTest::addColumn<QString>("agent"); // whose database the home holds, "" for none
        QTest::addColumn<QByteArray>("shown");
        // The expected texts begin with a line break so that they match only at the start of a
        // line.
        QTest::newRow("empty home") << QString() << QByteArray("\nWorking: 0\n");
        QTest::newRow("Cursor's database") << QStringLiteral("Cursor") << QByteArray("\n  [Cursor] Fix tests · gpt-5");
        QTest::newRow("Zevev's database")
            << QStringLiteral("Zevev") << QByteArray("\nOpen — Claude: 0, Cursor: 0, Zevev: 1\n");
    }
    void snapshotLoadsSQLiteOnlyForADatabase()
    {
        QFETCH(QString, agent);
        QFETCH(QByteArray, shown);
        CollectorFixtures::ScopedHome home;
        // The empty home matches neither branch and so stays without a database.
        if (agent == QLatin1String("Cursor"))
            QVERIFY(writeCursorDatabase(home));
        else if (agent == QLatin1String("Zevev"))
            QVERIFY(writeZevevDatabase(home));
        QProcessEnvironment environment = displayFreeEnvironment();
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        const Run run = runProgram(QStringLiteral(VANTREL_BINARY), { QStringLiteral("--dump") }, environment);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Vantrel snapshot\n"), run.out.constData());
        QVERIFY2(run.out.contains(shown), run.out.constData());

        const QStringList objects = loadedObjects(run.err);
        QVERIFY2(!objects.filter(QRegularExpression(QStringLiteral("libQt6Core\\.so"))).isEmpty(), run.err.constData());
        const QStringList sqlite = objects.filter(QRegularExpression(QStringLiteral("libsqlite3\\.so")));
        // Here the two sides have to be equal: both true for the empty home, both false when a
        // database had to be read.
        QVERIFY2(sqlite.isEmpty() == agent.isEmpty(), qPrintable(sqlite.join(u' ')));
    }

    // Where SQLite's library cannot be loaded, the snapshot still completes:
    // each database counts as one that cannot be read, with the reason.
    void snapshotWithoutSQLiteSaysWhy_data()
    {
        QTest::addColumn<QString>("library"); // "write" the contents, or "copy:<regex>" a library of this process
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        // A shell script is no shared object, so the loader refuses it and the reason names the
        // file.
        QTest::newRow("not a library") << QStringLiteral("write") << QByteArray("#!/bin/sh\nexit 0\n")
                                       << QStringLiteral("libsqlite3.so.0");
        // zlib is a sound library and loads, but the lookup of SQLite's functions in it fails, so
        // the reason names one of them by its prefix.
        QTest::newRow("library without SQLite's functions")
            << QStringLiteral("copy:/libz\\.so[.0-9]*$") << QByteArray() << QStringLiteral("sqlite3_");
    }
    void snapshotWithoutSQLiteSaysWhy()
    {
        QFETCH(QString, library);
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        QTemporaryDir libraries;
        QVERIFY(libraries.isValid());
        // The file must bear the very name the program asks the loader for, or the system's SQLite
        // would be found instead.
        const QString target = libraries.filePath(QStringLiteral("libsqlite3.so.0"));
        if (library == QLatin1String("write")) {
            QVERIFY(CollectorFixtures::writeFile(target, contents));
        } else {
            // Drops the five characters of "copy:" and leaves the pattern.
            const QString source = libraryOfThisProcess(QRegularExpression(library.mid(5)));
            if (source.isEmpty())
                QSKIP("no such library in this process to copy");
            QVERIFY(QFile::copy(source, target));
        }
        CollectorFixtures::ScopedHome home;
        QVERIFY(writeCursorDatabase(home));
        QVERIFY(writeZevevDatabase(home));
        QProcessEnvironment environment = displayFreeEnvironment();
        // The loader searches this folder before the system's own, so the file prepared above
        // hides the real SQLite from the child. LD_DEBUG stays unset here, which keeps standard
        // error short enough to read the program's message from.
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries.path());
        const Run run = runProgram(QStringLiteral(VANTREL_BINARY), { QStringLiteral("--dump") }, environment);
        QVERIFY2(!run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Vantrel snapshot\n"), run.out.constData());
        // The composer is at work in the database, yet it is not counted, because the database
        // could not be read.
        QVERIFY2(run.out.contains("\nWorking: 0\n"), run.out.constData());
        const QString error = QString::fromLocal8Bit(run.err);
        static const QLatin1StringView said("Vantrel: Zevev SQLite query failed: SQLite could not be loaded: ");
        QVERIFY2(error.contains(said), qPrintable(error));
        // Takes what follows the message up to the end of its line, so that the reason is not
        // found by chance elsewhere in the output. From "...could not be loaded: libsqlite3.so.0:
        // invalid ELF header" it keeps "libsqlite3.so.0: invalid ELF header".
        QVERIFY2(error.section(said, 1).section(u'\n', 0, 0).contains(reason), qPrintable(error));
    }

    // What cannot start the window is answered before one is tried: an
    // unknown option gets the usage (exit 2), "-h" the help, and a missing
    // or unreachable display a plain reason (exit 1), never a crash.
    void commandLineThatCannotStartTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display"); // "" for none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // The help that was asked for goes to standard output; after a wrong option the same text
        // follows the complaint on standard error.
        const QByteArray usage("Usage: vantrel ");
        QTest::newRow("-h") << QStringList { QStringLiteral("-h") } << QString() << 0 << usage << QByteArray();
        QTest::newRow("unknown option") << QStringList { QStringLiteral("--bogus") } << QString() << 2 << QByteArray()
                                        << QByteArray("vantrel: unknown option --bogus\n") + usage;
        QTest::newRow("typo of --dump") << QStringList { QStringLiteral("--dunp") } << QString() << 2 << QByteArray()
                                        << QByteArray("vantrel: unknown option --dunp\n") + usage;
        QTest::newRow("stray argument") << QStringList { QStringLiteral("dump") } << QString() << 2 << QByteArray()
                                        << QByteArray("vantrel: unknown option dump\n") + usage;
        QTest::newRow("no display") << QStringList {} << QString() << 1 << QByteArray()
                                    << QByteArray("Vantrel: no display to open a window on");
        QTest::newRow("display that does not answer") << QStringList {} << QStringLiteral(":97") << 1 << QByteArray()
                                                      << QByteArray("Vantrel: no display to open a window on");
    }
    void commandLineThatCannotStartTheWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        CollectorFixtures::ScopedHome home;
        QProcessEnvironment environment = displayFreeEnvironment();
        // The offscreen platform needs no display, so with it set the missing display would not be
        // put to the test.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Rows without a display leave DISPLAY unset, as displayFreeEnvironment made it. For
        // ":97", mid(1) gives "97", and the socket looked for is /tmp/.X11-unix/X97.
        if (!display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
            // Nothing may answer there: a socket of that display would make it a real one.
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)))
                QSKIP("a display server runs on that display number");
        }
        const Run run = runProgram(QStringLiteral(VANTREL_BINARY), arguments, environment);
        QVERIFY2(!run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.out.startsWith(out), run.out.constData());
        // Qt and the web engine may say something of their own first.
        QVERIFY2(run.err.contains(err), run.err.constData());
    }

    // Without a usable window library `vantrel` says why and fails; it never
    // crashes or reports success.
    void windowLibraryThatCannotLoadIsReported_data()
    {
        QTest::addColumn<QString>("library"); // "" for none, "copy:<regex>" for a library of this process
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << QByteArray() << QStringLiteral("was not found");
        // An empty file is found but cannot be loaded, so the reason has to name the library
        // instead of saying that it was not found.
        QTest::newRow("empty file") << QStringLiteral("write") << QByteArray()
                                    << QStringLiteral("libvantrel-window.so");
        QTest::newRow("not a library") << QStringLiteral("write") << QByteArray("#!/bin/sh\nexit 0\n")
                                       << QStringLiteral("libvantrel-window.so");
        // SQLite's library loads without trouble but does not export vantrel_window_main, which
        // takes the program past loading to the lookup of its entry point.
        QTest::newRow("library without the entry point")
            << QStringLiteral("copy:/libsqlite3\\.so[.0-9]*$") << QByteArray()
            << QStringLiteral("has no entry point vantrel_window_main");
    }
    void windowLibraryThatCannotLoadIsReported()
    {
        QFETCH(QString, library);
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        QTemporaryDir install;
        QVERIFY(install.isValid());
        const QString binary = install.filePath(QStringLiteral("vantrel"));
        // The program is copied into a folder of its own, so that the only window library beside
        // it is the one the row puts there. QFile::copy keeps the permissions, and the copy can
        // therefore be run.
        QVERIFY(QFile::copy(QStringLiteral(VANTREL_BINARY), binary));
        const QString target = install.filePath(QStringLiteral("libvantrel-window.so"));
        // The "missing" row has an empty `library`, takes neither branch and leaves the folder
        // with the program alone.
        if (library == QLatin1String("write")) {
            QVERIFY(CollectorFixtures::writeFile(target, contents));
        } else if (library.startsWith(QLatin1String("copy:"))) {
            const QString source = libraryOfThisProcess(QRegularExpression(library.mid(5)));
            if (source.isEmpty())
                QSKIP("no such library in this process to copy");
            QVERIFY(QFile::copy(source, target));
        }

        CollectorFixtures::ScopedHome home;
        // The offscreen platform stays set here, so that a missing display cannot be the cause of
        // the failure.
        const Run run = runProgram(binary, {}, displayFreeEnvironment());
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        const QString error = QString::fromLocal8Bit(run.err);
        QVERIFY2(error.startsWith(QLatin1String("Vantrel: the window cannot start: ")), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

// The guiless main creates a QCoreApplication, so the test itself needs no display. The moc file
// has to be included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
