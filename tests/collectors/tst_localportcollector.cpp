#include "collectors/localportcollector.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

using Ports = QList<LocalPort>;

LocalPort port(qint64 number, qint32 pid, const char* command, const char* address)
{
    return LocalPort { number, pid, QLatin1String(command), QLatin1String(address), std::nullopt };
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A python3 child listening on 127.0.0.1 in its own working folder; it
// prints "<port> <pid>" once it listens.
class Listener final {
public:
    explicit Listener(const QString& cwd)
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return;
        m_process.setWorkingDirectory(cwd);
        m_process.setProgram(python);
        m_process.setArguments({ QStringLiteral("-c"),
            QStringLiteral("import os, socket, sys, time\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', 0))\n"
                           "s.listen()\n"
                           "print(s.getsockname()[1], os.getpid(), flush=True)\n"
                           "time.sleep(600)\n") });
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(30'000))
            return;
        const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
        if (fields.size() == 2) {
            m_port = fields.at(0).toLongLong();
            m_pid = fields.at(1).toInt();
        }
    }
    ~Listener()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool ok() const { return m_port > 0 && m_pid > 1; }
    qint64 port() const { return m_port; }
    qint32 pid() const { return m_pid; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    qint64 m_port = 0;
    qint32 m_pid = 0;
};

} // namespace

class TestLocalPortCollector final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        qunsetenv("VANTREL_TOOL_LSOF");
        qunsetenv("VANTREL_FAKE_LSOF_DIR");
    }

    void socketNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("port");
        QTest::newRow("wildcard") << QStringLiteral("*:3000") << true << QStringLiteral("*") << qint64(3000);
        QTest::newRow("ipv4") << QStringLiteral("127.0.0.1:8080") << true << QStringLiteral("127.0.0.1")
                              << qint64(8080);
        QTest::newRow("ipv6 last colon") << QStringLiteral("[::1]:5173") << true << QStringLiteral("[::1]")
                                         << qint64(5173);
        QTest::newRow("no address") << QStringLiteral(":8080") << true << QStringLiteral("localhost") << qint64(8080);
        QTest::newRow("highest port") << QStringLiteral("*:65535") << true << QStringLiteral("*") << qint64(65535);
        QTest::newRow("port zero") << QStringLiteral("*:0") << false << QString() << qint64(0);
        QTest::newRow("port too big") << QStringLiteral("*:65536") << false << QString() << qint64(0);
        QTest::newRow("not a number") << QStringLiteral("*:http") << false << QString() << qint64(0);
        QTest::newRow("signed") << QStringLiteral("*:+80") << false << QString() << qint64(0);
        QTest::newRow("empty port") << QStringLiteral("*:") << false << QString() << qint64(0);
        QTest::newRow("no colon") << QStringLiteral("/tmp/socket") << false << QString() << qint64(0);
    }
    void socketNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        const auto parsed = LocalPortCollector::parseSocketName(name);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QFETCH(QString, address);
            QFETCH(qint64, port);
            QCOMPARE(parsed->first, address);
            QCOMPARE(parsed->second, port);
        }
    }

    void pids_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint32>("pid");
        QTest::newRow("plain") << QStringLiteral("4242") << true << qint32(4242);
        QTest::newRow("largest") << QStringLiteral("2147483647") << true << qint32(2147483647);
        QTest::newRow("smallest") << QStringLiteral("-2147483648") << true << qint32(-2147483647 - 1);
        // Would wrap to a small or negative id if cut to 32 bits.
        QTest::newRow("just above") << QStringLiteral("2147483648") << false << qint32(0);
        QTest::newRow("wraps to 1") << QStringLiteral("4294967297") << false << qint32(0);
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << false << qint32(0);
        QTest::newRow("empty") << QString() << false << qint32(0);
        QTest::newRow("trailing text") << QStringLiteral("12x") << false << qint32(0);
    }
    void pids()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint32, pid);
        const auto parsed = LocalPortCollector::parsePid(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, pid);
    }

    void listeners_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Ports>("expected");
        QTest::newRow("empty") << QString() << Ports {};
        QTest::newRow("sorted by port then pid")
            << QStringLiteral("p20\ncnode\nf12\nn*:3000\np10\ncvite\nn127.0.0.1:5173\nn*:3000\n")
            << Ports { port(3000, 10, "vite", "*"), port(3000, 20, "node", "*"), port(5173, 10, "vite", "127.0.0.1") };
        QTest::newRow("first socket per process and port wins")
            << QStringLiteral("p7\ncnode\nn*:3000\nn[::1]:3000\n") << Ports { port(3000, 7, "node", "*") };
        QTest::newRow("name before any process ignored")
            << QStringLiteral("n*:80\npbad\nn*:81\np5\nn*:82\n") << Ports { port(82, 5, "", "*") };
        QTest::newRow("command resets with each process") << QStringLiteral("p1\ncfirst\nn*:90\np2\nn*:91\n")
                                                          << Ports { port(90, 1, "first", "*"), port(91, 2, "", "*") };
        QTest::newRow("invalid sockets and blank lines skipped")
            << QStringLiteral("\np3\ncx\nn*:0\nn*:abc\n\nn*:443\n") << Ports { port(443, 3, "x", "*") };
        QTest::newRow("pid out of range") << QStringLiteral("p2147483648\ncx\nn*:80\np-2147483648\nn*:81\n")
                                          << Ports { port(81, INT32_MIN, "", "*") };
    }
    void listeners()
    {
        QFETCH(QString, output);
        QFETCH(Ports, expected);
        QCOMPARE(LocalPortCollector::parseListeners(output), expected);
    }

    void workingDirectories()
    {
        const QHash<qint32, QString> cwds = LocalPortCollector::parseWorkingDirectories(
            QStringLiteral("n/orphan\np10\nfcwd\nn/home/u/a\np11\nnrelative\np12\nn/x\nn/y\npjunk\nn/z\n"));
        QCOMPARE(cwds.size(), 2);
        QCOMPARE(cwds.value(10), QStringLiteral("/home/u/a"));
        QCOMPARE(cwds.value(12), QStringLiteral("/y"));
    }

    void toolFailures_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("status 1 is success") << QStringLiteral("1") << QString();
        QTest::newRow("status 2") << QStringLiteral("2") << QStringLiteral("Port discovery exited with status 2.");
        QTest::newRow("status 255") << QStringLiteral("255")
                                    << QStringLiteral("Port discovery exited with status 255.");
    }
    void toolFailures()
    {
        QFETCH(QString, status);
        QFETCH(QString, error);
        QTemporaryDir dir;
        useFakeLsof(dir.path());
        writeFile(dir.filePath(QStringLiteral("listen.status")), status.toUtf8());
        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY(scan.ports.isEmpty());
        QCOMPARE(scan.error.value_or(QString()), error);
    }

    void missingTool()
    {
        qputenv("VANTREL_TOOL_LSOF", "/nonexistent/lsof");
        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY(scan.ports.isEmpty());
        QCOMPARE(scan.error, std::optional<QString>(QStringLiteral("Port discovery requires /nonexistent/lsof.")));
    }

    void workingDirectoriesAreAskedInChunks()
    {
        QTemporaryDir dir;
        useFakeLsof(dir.path());
        QByteArray listen;
        for (int pid = 1000; pid < 1150; ++pid)
            listen += "p" + QByteArray::number(pid) + "\ncnode\nn*:" + QByteArray::number(pid + 2000) + "\n";
        writeFile(dir.filePath(QStringLiteral("listen.out")), listen);
        writeFile(dir.filePath(QStringLiteral("cwd.out")), "p1000\nfcwd\nn/work/a\np1149\nn/work/b\n");
        writeFile(dir.filePath(QStringLiteral("cwd.status")), "1");

        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY(!scan.error);
        QCOMPARE(scan.ports.size(), 150);
        QCOMPARE(scan.ports.first().cwd, std::optional<QString>(QStringLiteral("/work/a")));
        QCOMPARE(scan.ports.last().cwd, std::optional<QString>(QStringLiteral("/work/b")));
        QCOMPARE(scan.ports.at(1).cwd, std::nullopt);

        QFile log(dir.filePath(QStringLiteral("calls.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> calls = log.readAll().trimmed().split('\n');
        QCOMPARE(calls.size(), 3);
        QVERIFY(calls.at(0).startsWith("-nP -a -iTCP -sTCP:LISTEN -u "));
        QVERIFY(calls.at(0).endsWith(" -Fpcn"));
        QCOMPARE(calls.at(1).split(' ').at(2).split(',').size(), 100);
        QCOMPARE(calls.at(1).split(' ').at(2).split(',').first(), QByteArray("1000"));
        QCOMPARE(calls.at(2).split(' ').at(2).split(',').size(), 50);
        QCOMPARE(calls.at(2), QByteArray("-a -p ") + calls.at(2).split(' ').at(2) + " -d cwd -Fn");
    }

    void recheckNeedsPidAndCommand_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("listening");
        QTest::newRow("same process") << QByteArray("p4242\ncnode\nf20\n") << QByteArray("0") << true;
        QTest::newRow("other command") << QByteArray("p4242\ncruby\n") << QByteArray("0") << false;
        QTest::newRow("command is not a prefix match") << QByteArray("p4242\ncnode2\n") << QByteArray("0") << false;
        QTest::newRow("other pid") << QByteArray("p4243\ncnode\n") << QByteArray("0") << false;
        QTest::newRow("gone") << QByteArray() << QByteArray("1") << false;
    }
    void recheckNeedsPidAndCommand()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, status);
        QFETCH(bool, listening);
        QTemporaryDir dir;
        useFakeLsof(dir.path());
        writeFile(dir.filePath(QStringLiteral("recheck.out")), output);
        writeFile(dir.filePath(QStringLiteral("recheck.status")), status);
        QCOMPARE(LocalPortCollector::isStillListening(port(3000, 4242, "node", "*")), listening);
        QFile log(dir.filePath(QStringLiteral("calls.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("-nP -a -p 4242 -iTCP:3000 -sTCP:LISTEN -Fpc\n"));
    }

    void refusesToSignalSpecialPids_data()
    {
        QTest::addColumn<qint32>("pid");
        QTest::newRow("zero") << 0;
        QTest::newRow("minus one") << -1;
        QTest::newRow("negative group") << -4242;
        QTest::newRow("init") << 1;
        QTest::newRow("ourselves") << qint32(::getpid());
    }
    void refusesToSignalSpecialPids()
    {
        QFETCH(qint32, pid);
        // Even a tool that claims the listener is there must not lead to a signal.
        QTemporaryDir dir;
        useFakeLsof(dir.path());
        writeFile(dir.filePath(QStringLiteral("recheck.out")), "p" + QByteArray::number(pid) + "\ncnode\n");
        LocalPort target = port(3000, pid, "node", "*");
        const std::optional<LocalPortError> error = LocalPortCollector::stopListener(target);
        QVERIFY(error);
        QCOMPARE(error->kind, LocalPortError::Kind::TerminationFailed);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("calls.log"))));
    }

    void errorDescriptions()
    {
        QCOMPARE(LocalPortError::terminationFailed(3).description(),
            QStringLiteral("The process could not be stopped (system error 3)."));
        QCOMPARE(LocalPortError::listenerChanged().description(),
            QStringLiteral("That listener changed or already stopped. Ports have been refreshed."));
    }

    // The rest runs the system's lsof against a listener of our own.
    void findsOwnListener()
    {
        requireLsof();
        QTemporaryDir cwd;
        Listener listener(cwd.path());
        if (!listener.ok())
            QSKIP("python3 could not open a listener");
        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY2(!scan.error, qPrintable(scan.error.value_or(QString())));
        const auto it = std::find_if(
            scan.ports.cbegin(), scan.ports.cend(), [&](const LocalPort& p) { return p.port == listener.port(); });
        QVERIFY(it != scan.ports.cend());
        QCOMPARE(it->pid, listener.pid());
        QVERIFY2(it->command.startsWith(QLatin1String("python")), qPrintable(it->command));
        QCOMPARE(it->address, QStringLiteral("127.0.0.1"));
        QVERIFY(it->isLocalOnly());
        QCOMPARE(it->cwd, std::optional<QString>(QDir(cwd.path()).canonicalPath()));
        QVERIFY(std::is_sorted(scan.ports.cbegin(), scan.ports.cend(),
            [](const LocalPort& a, const LocalPort& b) { return a.port != b.port ? a.port < b.port : a.pid < b.pid; }));
        QVERIFY(LocalPortCollector::isStillListening(*it));
    }

    void stopsOnlyTheSameListener()
    {
        requireLsof();
        QTemporaryDir cwd;
        Listener listener(cwd.path());
        if (!listener.ok())
            QSKIP("python3 could not open a listener");
        const LocalPortScan scan = LocalPortCollector::collect();
        const auto it = std::find_if(
            scan.ports.cbegin(), scan.ports.cend(), [&](const LocalPort& p) { return p.port == listener.port(); });
        QVERIFY(it != scan.ports.cend());
        const LocalPort found = *it;

        LocalPort renamed = found;
        renamed.command = QStringLiteral("impostor");
        QCOMPARE(LocalPortCollector::stopListener(renamed), std::optional(LocalPortError::listenerChanged()));
        LocalPort otherPort = found;
        otherPort.port = found.port == 65535 ? 1 : found.port + 1;
        QCOMPARE(LocalPortCollector::stopListener(otherPort), std::optional(LocalPortError::listenerChanged()));
        QVERIFY(listener.process().state() == QProcess::Running);

        QCOMPARE(LocalPortCollector::stopListener(found), std::nullopt);
        QVERIFY(listener.process().waitForFinished(30'000));
        QCOMPARE(listener.process().exitStatus(), QProcess::CrashExit);

        QCOMPARE(LocalPortCollector::stopListener(found), std::optional(LocalPortError::listenerChanged()));
    }

private:
    static void useFakeLsof(const QString& dir)
    {
        qputenv("VANTREL_TOOL_LSOF", VANTREL_FAKES_DIR "/lsof");
        qputenv("VANTREL_FAKE_LSOF_DIR", dir.toUtf8());
    }
    static void requireLsof()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lsof")).isEmpty())
            QSKIP("lsof is not installed");
    }
};

QTEST_GUILESS_MAIN(TestLocalPortCollector)
#include "tst_localportcollector.moc"
