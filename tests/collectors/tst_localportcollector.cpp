/*
 * Checks how LocalPortCollector finds the listening TCP sockets of this machine, names their
 * owners and stops them. Most tests lay out a small copy of /proc in a temporary folder, where a
 * row in net/tcp and a descriptor link "socket:[inode]" together make a listener; the collector is
 * pointed to it by an environment variable. Several scan the same tree more than once, because the
 * collector carries owners over from one scan to the next. The others start real python3
 * listeners, read the real /proc and skip themselves when no listener can be opened.
 */
#include "collectors/localportcollector.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

using Ports = QList<LocalPort>;
using Listeners = QList<LocalPortCollector::TableListener>;

// Fills LocalPort by position, so the values must stay in the order of its fields. The working
// folder is left unset, and a test that expects one sets it afterwards.
LocalPort port(qint64 number, qint32 pid, const char* command, const char* address)
{
    return LocalPort { number, pid, QLatin1String(command), QLatin1String(address), std::nullopt };
}

// Replaces the old content, which lets a test rewrite its tables between two scans. A QVERIFY that
// fails here marks the test as failed but returns from this function alone, so the caller runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A folder laid out like /proc, which the collector reads through
// VANTREL_PROC_ROOT while the object lives.
class FakeProc final {
public:
    // The variable belongs to the whole process, so two of these objects must not be alive at
    // once: the later one would take over, and the first to be destroyed would unset it for both.
    // The folder must outlive the object, which is why the tests declare their QTemporaryDir
    // first.
    explicit FakeProc(const QString& root)
        : m_root(root)
    {
        qputenv("VANTREL_PROC_ROOT", root.toUtf8());
    }
    ~FakeProc() { qunsetenv("VANTREL_PROC_ROOT"); }

    // Writes both tables anew, so each call states the full set of listeners. Empty rows leave a
    // table with its header alone, which means no listeners and is not a read error.
    void tables(const QByteArray& v4Rows, const QByteArray& v6Rows) const
    {
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        QDir(m_root).mkpath(QStringLiteral("net"));
        writeFile(m_root + QStringLiteral("/net/tcp"), header + v4Rows);
        writeFile(m_root + QStringLiteral("/net/tcp6"), header + v6Rows);
    }
    // `fds` maps descriptor numbers to link targets.
    void process(qint32 pid, const QByteArray& comm, const QByteArray& cmdline, const QByteArray& cwd,
        const QList<std::pair<int, QByteArray>>& fds) const
    {
        // An empty `cwd` creates no link, as for a process whose folder cannot be read. symlink()
        // does not replace an existing link, so the pid must be new or have been removed before.
        const QString dir = m_root + QLatin1Char('/') + QString::number(pid);
        QDir().mkpath(dir + QStringLiteral("/fd"));
        writeFile(dir + QStringLiteral("/comm"), comm);
        writeFile(dir + QStringLiteral("/cmdline"), cmdline);
        if (!cwd.isEmpty())
            QVERIFY(::symlink(cwd.constData(), QFile::encodeName(dir + QStringLiteral("/cwd")).constData()) == 0);
        // Targets such as "socket:[100]" name no real file. The links dangle, and their text is
        // all that can be read from them, as with sockets in /proc.
        for (const auto& [fd, target] : fds) {
            const QByteArray link = QFile::encodeName(dir + QStringLiteral("/fd/") + QString::number(fd));
            QVERIFY(::symlink(target.constData(), link.constData()) == 0);
        }
    }

    // The process must have been created before. A descriptor that is already there has to be
    // taken away with unlink() first, because symlink() fails on an existing name.
    void link(qint32 pid, int fd, const QByteArray& target) const
    {
        const QByteArray path = QFile::encodeName(m_root + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd));
        QVERIFY(::symlink(target.constData(), path.constData()) == 0);
    }
    // The leading "::" in the call is needed: inside the class the plain name finds this method
    // and not the system function.
    void unlink(qint32 pid, int fd) const
    {
        const QByteArray path = QFile::encodeName(m_root + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd));
        QVERIFY(::unlink(path.constData()) == 0);
    }
    // The process ends; a pid taken over later shows a new change time, as in /proc.
    void remove(qint32 pid) const
    {
        QVERIFY(QDir(m_root + QLatin1Char('/') + QString::number(pid)).removeRecursively());
        // File times may advance in coarse steps. The pause makes sure that a folder created right
        // afterwards for the same pid gets a different change time; without it the new process
        // could look like the old one.
        QThread::msleep(20);
    }

private:
    QString m_root;
};

// Two listeners, on 3000 (socket 100) and 3001 (socket 101).
const QByteArray base = "   0: 00000000:0BB8 00000000:0000 0A 0 0 0 1000 0 100 1\n"
                        "   1: 00000000:0BB9 00000000:0000 0A 0 0 0 1000 0 101 1\n";

// A python3 child listening on 127.0.0.1 in its own working folder; it
// prints "<port> <pid>" once it listens.
class Listener final {
public:
    // `family` and `host` as Python's socket module names them; `prefix` runs
    // the listener through another program (to change its user).
    explicit Listener(const QString& cwd, const QString& family = QStringLiteral("AF_INET"),
        const QString& host = QStringLiteral("127.0.0.1"), const QStringList& prefix = {},
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3")))
    {
        // Nothing is started without python3. Port and pid then stay 0, ok() returns false and the
        // test skips itself. Each early return in this constructor relies on that.
        if (python.isEmpty())
            return;
        m_process.setWorkingDirectory(cwd);
        // Binding to port 0 lets the kernel choose a free port, so tests cannot collide with other
        // programs; getsockname() then tells which one it was. The flush is needed because Python
        // buffers its output to a pipe and would otherwise hold the line back while it sleeps.
        // After 600 seconds the child ends by itself, even if nobody kills it.
        const QStringList arguments { python, QStringLiteral("-c"),
            QStringLiteral("import os, socket, sys, time\n"
                           "s = socket.socket(socket.")
                + family
                + QStringLiteral(")\n"
                                 "s.bind(('")
                + host
                + QStringLiteral("', 0))\n"
                                 "s.listen()\n"
                                 "print(s.getsockname()[1], os.getpid(), flush=True)\n"
                                 "time.sleep(600)\n") };
        // With a prefix its first word becomes the program and python3 moves into the arguments.
        // Without one, python3 itself comes first.
        const QStringList command = prefix + arguments;
        m_process.setProgram(command.first());
        m_process.setArguments(command.mid(1));
        m_process.start();
        if (!m_process.waitForStarted())
            return;
        // Output may arrive in pieces, so the loop waits for a complete line. The deadline covers
        // all rounds together, so they cannot add up to more than about 30 seconds.
        QDeadlineTimer deadline(30'000);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        // A line such as "40123 5678" gives two fields. If nothing arrived, splitting the empty
        // text does not give two, and the members keep their zeros.
        const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
        if (fields.size() == 2) {
            m_port = fields.at(0).toLongLong();
            m_pid = fields.at(1).toInt();
        }
    }
    // Waits after the kill so that the child has ended and its port is free before the next test
    // starts. A child that was already stopped by the test is left alone.
    ~Listener()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Port and pid are set together from the printed line, so this also tells whether the child
    // got as far as listening.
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

// Needed so that a test table can hold functions that change the fake tree. The macro must stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<void(FakeProc&)>)

class TestLocalPortCollector final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and each table row, also when a check has
    // returned early. That matters for tests that set the variable themselves, since a leftover
    // value would send the next test to a deleted folder.
    void cleanup()
    {
        qunsetenv("VANTREL_PROC_ROOT");
        qunsetenv("VANTREL_FAKE_LSOF_DIR");
    }

    void tables_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<Listeners>("expected");
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        QTest::newRow("loopback and every address")
            << header
                + "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 4711 1\n"
                  "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 4712 1\n"
            << false << Listeners { { 4711, QStringLiteral("127.0.0.1"), 3000 }, { 4712, QStringLiteral("*"), 8080 } };
        // The same socket in state 01, an established connection, gives no entry.
        QTest::newRow("connections are not listeners")
            << header + "   0: 0100007F:0BB8 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000 0 4711 1\n"
            << false << Listeners {};
        // In order: no port, port 0, a port above 16 bits, a digit that is not hex, an inode that
        // is no number, and a line that ends before the inode. The last row is valid and must
        // survive the bad ones before it, although it has no newline at its end.
        QTest::newRow("malformed lines skipped") << header
                + "   0: 0100007F 00000000:0000 0A 0 0 0 1000 0 1 1\n"
                  "   1: 0100007F:0000 00000000:0000 0A 0 0 0 1000 0 2 1\n"
                  "   2: 0100007F:FFFFF 00000000:0000 0A 0 0 0 1000 0 3 1\n"
                  "   3: 0100007G:0050 00000000:0000 0A 0 0 0 1000 0 4 1\n"
                  "   4: 0100007F:0050 00000000:0000 0A 0 0 0 1000 0 x 1\n"
                  "   5: 0100007F:0050 00000000:0000 0A 0 0 0\n"
                  "   6: 0100007F:0050 00000000:0000 0A 0 0 0 1000 0 6 1"
                                                 << false << Listeners { { 6, QStringLiteral("127.0.0.1"), 80 } };
        // An IPv6 address is four such words, each reversed on its own: the last word 01000000
        // stands for the bytes 00 00 00 01, which makes ::1. In the mapped address FFFF0000 gives
        // 00 00 FF FF and 0100007F gives 127.0.0.1. The results carry brackets, except for "*".
        QTest::newRow("ipv6 loopback, every address and mapped")
            << header
                + "   0: 00000000000000000000000001000000:1435 00000000000000000000000000000000:0000 0A "
                  "00000000:00000000 00:00000000 00000000  1000 0 900 1\n"
                  "   1: 00000000000000000000000000000000:0BB8 00000000000000000000000000000000:0000 0A "
                  "00000000:00000000 00:00000000 00000000  1000 0 901 1\n"
                  "   2: 0000000000000000FFFF00000100007F:0050 00000000000000000000000000000000:0000 0A "
                  "00000000:00000000 00:00000000 00000000  1000 0 902 1\n"
            << true
            << Listeners { { 900, QStringLiteral("[::1]"), 5173 }, { 901, QStringLiteral("*"), 3000 },
                   { 902, QStringLiteral("[::ffff:127.0.0.1]"), 80 } };
        QTest::newRow("empty") << QByteArray() << false << Listeners {};
    }
    void tables()
    {
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the table rows are written as a little-endian kernel prints them");
        QFETCH(QByteArray, table);
        QFETCH(bool, ipv6);
        QFETCH(Listeners, expected);
        // The order counts too: the listeners must come out in the order of the table's lines.
        QCOMPARE(LocalPortCollector::parseTcpTable(table, ipv6), expected);
    }

    // Addresses read the way QHostAddress writes them: where the zero run
    // goes, hex case and leading zeros, and when the last four bytes are
    // dotted (mapped and compatible forms, and the run reaching into them).
    void addressesAreWrittenAsQtWrites_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("ipv4") << false;
        QTest::newRow("ipv6") << true;
    }
    void addressesAreWrittenAsQtWrites()
    {
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the table rows are written as a little-endian kernel prints them");
        QFETCH(bool, ipv6);
        // Every address whose groups (or bytes) are drawn from a few values
        // that reach each branch.
        const QList<quint16> values = ipv6 ? QList<quint16> { 0, 1, 0x0abc, 0xffff } : QList<quint16> { 0, 1, 10, 255 };
        const int places = ipv6 ? 8 : 4;
        QByteArray table = "  sl  local_address rem_address   st\n";
        QStringList expected;
        int combinations = 1;
        // Four values in each place give 4^4 = 256 addresses for IPv4 and 4^8 = 65536 for IPv6.
        for (int i = 0; i < places; ++i)
            combinations *= int(values.size());
        // Starts at 1 because 0 would be the address of all zeros, which the parser reports as "*"
        // and not in Qt's form.
        for (int n = 1; n < combinations; ++n) {
            quint8 bytes[16] = {};
            // Reads n as a number in base 4 whose lowest digit picks the first place. For IPv4, n
            // = 6 has the digits 2 and 1, which pick 10 and 1 and give 10.1.0.0.
            for (int i = 0, rest = n; i < places; ++i, rest /= int(values.size())) {
                const quint16 value = values.at(rest % values.size());
                if (ipv6) {
                    // The high byte goes first, as in network order, which is also the order
                    // QHostAddress expects.
                    bytes[2 * i] = quint8(value >> 8);
                    bytes[2 * i + 1] = quint8(value);
                } else {
                    bytes[i] = quint8(value);
                }
            }
            QByteArray hex;
            for (int w = 0; w < (ipv6 ? 4 : 1); ++w) {
                quint32 word = 0;
                std::memcpy(&word, bytes + 4 * w, 4);
                hex += QByteArray::number(word, 16).toUpper().rightJustified(8, '0');
            }
            table += "   0: " + hex + ":0050 " + QByteArray(hex.size(), '0') + ":0000 0A 00000000:00000000 "
                + "00:00000000 00000000  1000 0 " + QByteArray::number(n) + " 1\n";
            if (ipv6) {
                expected << u'[' + QHostAddress(bytes).toString() + u']';
            } else {
                // This constructor takes the address as a number in host order, so the first byte
                // has to be shifted to the top.
                expected << QHostAddress(
                    quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3])
                                .toString();
            }
        }
        const Listeners listeners = LocalPortCollector::parseTcpTable(table, ipv6);
        // Compared before the loop, because a row dropped by the parser would shift all later ones
        // and could take the index past the end of `expected`.
        QCOMPARE(listeners.size(), expected.size());
        for (qsizetype i = 0; i < listeners.size(); ++i)
            QCOMPARE(listeners.at(i).address, expected.at(i));
    }

    // A /proc laid out by the test: owners found by socket inode, the first
    // socket per process and port kept, ports sorted by port then pid.
    void scansAProcTree()
    {
        QTemporaryDir root;
        FakeProc proc(root.path());
        proc.tables("   0: 0100007F:0BB8 00000000:0000 0A 0 0 0 1000 0 100 1\n"
                    "   1: 00000000:0050 00000000:0000 0A 0 0 0 1000 0 102 1\n"
                    "   2: 00000000:1F90 00000000:0000 0A 0 0 0 1000 0 103 1\n",
            "   0: 00000000000000000000000000000000:0BB8 00000000000000000000000000000000:0000 0A 0 0 0 1000 0 101 "
            "1\n");
        // This process holds two sockets on port 3000, one from each table, and the scan must
        // report the port once. The address expected is that of socket 100, which comes first both
        // by descriptor number and in the tables, although its link is created second.
        proc.process(
            10, "node\n", {}, "/work/shop", { { 5, "socket:[101]" }, { 3, "socket:[100]" }, { 4, "/dev/null" } });
        // With an empty comm the name comes from the command line: the last part of its first
        // argument, "python3". The length of 32 is given because the arguments are separated by
        // zero bytes, and a plain C string would end at the first of them.
        proc.process(
            20, "", QByteArray("/usr/bin/python3\0-m\0http.server\0", 32), "/work/site", { { 7, "socket:[102]" } });
        proc.process(30, "ghost\n", {}, {}, {}); // ended before its sockets were listed
        // The process folder stays but its descriptors are gone. The scan has to pass over it
        // without reporting an error.
        QVERIFY(QDir(root.filePath(QStringLiteral("30/fd"))).removeRecursively());

        const LocalPortScan scan = LocalPortCollector::collect();
        QCOMPARE(scan.error, std::nullopt);
        LocalPort shop = port(3000, 10, "node", "127.0.0.1");
        shop.cwd = QStringLiteral("/work/shop");
        LocalPort site = port(80, 20, "python3", "*");
        site.cwd = QStringLiteral("/work/site");
        // Sorted by port, so 80 comes before 3000 although its process has the higher pid.
        QCOMPARE(scan.ports, (Ports { site, shop }));
        // The listener on 8080 has no owner among the user's processes: its port is taken all the same.
        QCOMPARE(scan.occupiedPorts, (QList<qint64> { 80, 3000, 8080 }));
    }

    // Owners found by one scan are reused only while nothing changed.
    void ownersFollowChangesBetweenScans()
    {
        QTemporaryDir root;
        FakeProc proc(root.path());
        proc.tables("   0: 00000000:0BB8 00000000:0000 0A 0 0 0 1000 0 100 1\n", {});
        proc.process(10, "node\n", {}, "/w", { { 3, "socket:[100]" } });
        // Runs a new scan on each call and returns the owners in the order of the result.
        const auto pids = [] {
            QList<qint32> found;
            for (const LocalPort& p : LocalPortCollector::collect().ports)
                found.append(p.pid);
            return found;
        };
        QCOMPARE(pids(), QList<qint32> { 10 });
        // The second scan of an unchanged tree can reuse the owners found by the first and must
        // give the same answer.
        QCOMPARE(pids(), QList<qint32> { 10 });
        // A worker forked later inherits the listening socket.
        proc.process(11, "node\n", {}, "/w", { { 3, "socket:[100]" } });
        // The tables are the same as before, so an unchanged list of listeners does not prove that
        // their owners are unchanged.
        QCOMPARE(pids(), (QList<qint32> { 10, 11 }));
        // The first process hands its descriptor over to another socket.
        const QByteArray link = QFile::encodeName(root.filePath(QStringLiteral("10/fd/3")));
        // Socket 999 is in no table, so process 10 no longer owns a listener. The link is replaced
        // directly on disk, and the process folder itself stays.
        QVERIFY(::unlink(link.constData()) == 0 && ::symlink("socket:[999]", link.constData()) == 0);
        QCOMPARE(pids(), QList<qint32> { 11 });
    }

    // Between scans a listener starts, stops, moves or takes over a number
    // while the owners found before are reused: each scan still reports what a
    // search of every process (a copy of the tree, never scanned before) finds.
    void reusedOwnersMatchAFullSearch_data()
    {
        QTest::addColumn<std::function<void(FakeProc&)>>("change");
        QTest::addColumn<QList<QByteArray>>("expected"); // "port pid"
        // Removes the descriptor and, unless the target is empty, links it anew. An empty target
        // therefore stands for a descriptor that was closed.
        const auto relink = [](FakeProc& proc, qint32 pid, int fd, const QByteArray& target) {
            proc.unlink(pid, fd);
            if (!target.isEmpty())
                proc.link(pid, fd, target);
        };
        QTest::newRow("nothing changes") << std::function<void(FakeProc&)>([](FakeProc&) {})
                                         << QList<QByteArray> { "3000 10", "3001 20" };
        // Process 30 existed in the earlier scans but owned no listener, so looking again at the
        // known owners alone would miss it. 0FA0 is port 4000.
        QTest::newRow("a running process starts listening") << std::function<void(FakeProc&)>([](FakeProc& proc) {
            proc.tables(base + "   2: 00000000:0FA0 00000000:0000 0A 0 0 0 1000 0 200 1\n", {});
            proc.link(30, 4, "socket:[200]");
        }) << QList<QByteArray> { "3000 10", "3001 20", "4000 30" };
        QTest::newRow("a listener stops") << std::function<void(FakeProc&)>([relink](FakeProc& proc) {
            proc.tables("   1: 00000000:0BB9 00000000:0000 0A 0 0 0 1000 0 101 1\n", {});
            relink(proc, 10, 3, {});
        }) << QList<QByteArray> { "3001 20" };
        // Inode 100 returns on another port, 1388 or 5000, and in another process. An owner
        // remembered by inode alone would wrongly give "5000 10".
        QTest::newRow("a stopped listener's number is taken by a running process") << std::function<void(FakeProc&)>(
            [relink](FakeProc& proc) {
                proc.tables("   0: 00000000:1388 00000000:0000 0A 0 0 0 1000 0 100 1\n"
                            "   1: 00000000:0BB9 00000000:0000 0A 0 0 0 1000 0 101 1\n",
                    {});
                relink(proc, 10, 3, "/dev/null");
                proc.link(30, 5, "socket:[100]");
            }) << QList<QByteArray> { "3001 20", "5000 30" };
        // The tables do not change at all here; only the descriptors show that the owner is now
        // process 30.
        QTest::newRow("a listener handed to a running process") << std::function<void(FakeProc&)>(
            [relink](FakeProc& proc) {
                relink(proc, 10, 3, {});
                proc.link(30, 9, "socket:[100]");
            }) << QList<QByteArray> { "3000 30", "3001 20" };
        // The pid was known as the owner of socket 100, but the new process holds socket 101 as
        // well. Port 3001 then has two owners, listed by pid.
        QTest::newRow("a pid taken over by a process holding two listeners") << std::function<void(FakeProc&)>(
            [](FakeProc& proc) {
                proc.remove(10);
                proc.process(10, "ruby\n", {}, "/w", { { 3, "socket:[100]" }, { 4, "socket:[101]" } });
            }) << QList<QByteArray> { "3000 10", "3001 10", "3001 20" };
        QTest::newRow("a new process inherits a listener") << std::function<void(FakeProc&)>([](FakeProc& proc) {
            proc.process(40, "node\n", {}, "/w", { { 3, "socket:[101]" } });
        }) << QList<QByteArray> { "3000 10", "3001 20", "3001 40" };
        // Scans once in the middle, while there are no listeners, so that the collector sees them
        // all vanish before inode 100 comes back. It returns on port 1770, which is 6000, in
        // process 30, and the owner found in the first scans must not come back with it.
        QTest::newRow("every listener stops, then one comes back under the same number")
            << std::function<void(FakeProc&)>([relink](FakeProc& proc) {
                   proc.tables({}, {});
                   QVERIFY(LocalPortCollector::collect().ports.isEmpty());
                   relink(proc, 10, 3, {});
                   relink(proc, 20, 7, {});
                   proc.tables("   0: 00000000:1770 00000000:0000 0A 0 0 0 1000 0 100 1\n", {});
                   proc.link(30, 6, "socket:[100]");
               })
            << QList<QByteArray> { "6000 30" };
    }
    // Runs two scans before the change, so that owners have been found and reused by the time it
    // happens. The same list is then expected from the scan after the change and from a copy of
    // the tree.
    void reusedOwnersMatchAFullSearch()
    {
        QFETCH(std::function<void(FakeProc&)>, change);
        QFETCH(QList<QByteArray>, expected);
        QTemporaryDir root;
        QTemporaryDir copies;
        FakeProc proc(root.path());
        proc.tables(base, {});
        proc.process(10, "node\n", {}, "/w", { { 3, "socket:[100]" } });
        proc.process(20, "node\n", {}, "/w", { { 7, "socket:[101]" } });
        proc.process(30, "sh\n", {}, "/w", { { 3, "/dev/null" } });
        const auto found = [] {
            QList<QByteArray> ports;
            for (const LocalPort& p : LocalPortCollector::collect().ports)
                ports.append(QByteArray::number(p.port) + ' ' + QByteArray::number(p.pid));
            return ports;
        };
        QCOMPARE(found(), (QList<QByteArray> { "3000 10", "3001 20" }));
        QCOMPARE(found(), (QList<QByteArray> { "3000 10", "3001 20" }));
        change(proc);
        QCOMPARE(found(), expected);

        const QString copy = copies.filePath(QStringLiteral("proc"));
        // The option -a copies the links as links, which matters because their targets do not
        // exist. The destination must not exist yet either, or cp would place the tree one level
        // deeper inside it.
        QVERIFY(QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), root.path(), copy }) == 0);
        // The copy lies at a path that was not scanned before, so the next call has no earlier
        // owners to start from. FakeProc's destructor still unsets the variable.
        qputenv("VANTREL_PROC_ROOT", copy.toUtf8());
        QCOMPARE(found(), expected);
    }

    // The kernel's own threads hold no descriptors and are passed over, but
    // only when pid 2 really is the kernel's thread daemon: in a container's
    // process namespace it is an ordinary process whose children are searched.
    void kernelThreadsArePassedOver_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<QList<qint32>>("expected");
        // Fields after the name: state, ppid, pgrp, session, tty, tpgid, flags.
        QTest::newRow("the kernel's thread daemon")
            << QByteArray("2 (kthreadd) S 0 0 0 0 -1 2129984 0 0\n") << QList<qint32> { 20 };
        QTest::newRow("an ordinary process")
            << QByteArray("2 (sh) S 1 2 2 0 -1 4194560 0 0\n") << QList<qint32> { 2, 10, 20 };
        // The name itself contains a parenthesis and fields that look like those of the thread
        // daemon. The real fields begin after the last closing parenthesis, with parent 1, so this
        // is an ordinary process. A parser that stops at the first parenthesis would wrongly pass
        // over pids 2 and 10.
        QTest::newRow("a name with spaces and parentheses") << QByteArray("2 (a) S 0 0 0 0 -1 2129984 (b) S 1 2 2 0 -1 "
                                                                          "4194560 0 0\n")
                                                            << QList<qint32> { 2, 10, 20 };
    }
    void kernelThreadsArePassedOver()
    {
        QFETCH(QByteArray, stat);
        QFETCH(QList<qint32>, expected);
        QTemporaryDir root;
        FakeProc proc(root.path());
        // All three processes hold the same listening socket, so a pid missing from the result was
        // passed over and did not simply lack a listener.
        proc.tables("   0: 00000000:0BB8 00000000:0000 0A 0 0 0 1000 0 100 1\n", {});
        // The name is "kthreadd" in all rows, also where the process is an ordinary one, so the
        // name in comm cannot settle the question; the stat file differs.
        proc.process(2, "kthreadd\n", {}, "/", { { 3, "socket:[100]" } });
        proc.process(10, "worker\n", {}, "/", { { 3, "socket:[100]" } });
        proc.process(20, "node\n", {}, "/w", { { 3, "socket:[100]" } });
        writeFile(root.filePath(QStringLiteral("2/stat")), stat);
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("2/task/2")));
        // Makes process 10 a child of pid 2. Where pid 2 is the thread daemon both drop out and 20
        // remains; otherwise all three are reported.
        writeFile(root.filePath(QStringLiteral("2/task/2/children")), "10 ");
        QList<qint32> pids;
        for (const LocalPort& p : LocalPortCollector::collect().ports)
            pids.append(p.pid);
        QCOMPARE(pids, expected);
    }

    // The kernel's socket diagnostics list the same listeners as the tables
    // in /proc/net, our own among them.
    void diagnosticsListTheTablesListeners()
    {
        QTemporaryDir cwd;
        Listener v4(cwd.path());
        Listener v6(cwd.path(), QStringLiteral("AF_INET6"), QStringLiteral("::1"));
        if (!v4.ok() || !v6.ok())
            QSKIP("python3 could not open the listeners");
        // The two sources need not list the sockets in the same order, so both are sorted by
        // inode, which tells the sockets apart.
        const auto sorted = [](Listeners listeners) {
            std::sort(
                listeners.begin(), listeners.end(), [](const auto& a, const auto& b) { return a.inode < b.inode; });
            return listeners;
        };
        // Reads the real tables. One that cannot be opened, for example where IPv6 is off, counts
        // as having no listeners.
        const auto table = [](const char* path, bool ipv6) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::ReadOnly) ? LocalPortCollector::parseTcpTable(file.readAll(), ipv6)
                                                  : Listeners {};
        };
        std::optional<Listeners> diagnosed;
        Listeners tables;
        // Other programs open and close listeners meanwhile: the two readings
        // must agree once in a while.
        for (int attempt = 0; attempt < 50; ++attempt) {
            diagnosed = LocalPortCollector::socketDiagListeners();
            if (!diagnosed)
                QSKIP("the kernel does not answer socket diagnostics here");
            tables = sorted(table("/proc/net/tcp", false) + table("/proc/net/tcp6", true));
            // Ends the loop at the first agreement. Otherwise the last pair of readings is kept,
            // and after 50 tries, about a second of pauses, the comparison below fails and shows
            // it.
            if (sorted(*diagnosed) == tables)
                break;
            QThread::msleep(20);
        }
        QCOMPARE(sorted(*diagnosed), tables);
        // Two equal lists could both be empty or lack the same socket, so the test's own listeners
        // are looked up as well.
        const auto has = [&](qint64 port, const char* address) {
            return std::any_of(diagnosed->cbegin(), diagnosed->cend(), [&](const auto& listener) {
                return listener.port == port && listener.address == QLatin1String(address);
            });
        };
        QVERIFY(has(v4.port(), "127.0.0.1"));
        QVERIFY(has(v6.port(), "[::1]"));
    }

    // The folder exists but holds no "net" folder. The scan must return an error naming the file,
    // because an empty list alone would look like a machine without listeners.
    void unreadableTables()
    {
        QTemporaryDir root;
        qputenv("VANTREL_PROC_ROOT", root.path().toUtf8());
        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY(scan.ports.isEmpty());
        QCOMPARE(scan.error,
            std::optional(QStringLiteral("Vantrel could not read ") + root.path() + QStringLiteral("/net/tcp.")));
    }

    void recheckNeedsPidPortAndCommand_data()
    {
        QTest::addColumn<qint64>("portNumber");
        QTest::addColumn<qint32>("pid");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("listening");
        // The port is cast because the type put into a row must be exactly that of the column, and
        // a plain 3000 is an int.
        QTest::newRow("same process") << qint64(3000) << 4242 << QStringLiteral("node") << true;
        QTest::newRow("other command") << qint64(3000) << 4242 << QStringLiteral("ruby") << false;
        QTest::newRow("command is not a prefix match") << qint64(3000) << 4242 << QStringLiteral("nod") << false;
        QTest::newRow("other port") << qint64(3001) << 4242 << QStringLiteral("node") << false;
        // Process 4243 exists and has the same command, but its socket 56 is in no table. A
        // matching name does not make it the listener.
        QTest::newRow("other pid") << qint64(3000) << 4243 << QStringLiteral("node") << false;
    }
    void recheckNeedsPidPortAndCommand()
    {
        QFETCH(qint64, portNumber);
        QFETCH(qint32, pid);
        QFETCH(QString, command);
        QFETCH(bool, listening);
        QTemporaryDir root;
        FakeProc proc(root.path());
        proc.tables("   0: 00000000:0BB8 00000000:0000 0A 0 0 0 1000 0 55 1\n", {});
        proc.process(4242, "node\n", {}, "/w", { { 9, "socket:[55]" } });
        proc.process(4243, "node\n", {}, "/w", { { 9, "socket:[56]" } });
        // The helper takes the command as a C string, so it is set afterwards from the table's
        // QString. The address stays "*" throughout and plays no part in the differences between
        // the rows.
        LocalPort target = port(portNumber, pid, "", "*");
        target.command = command;
        QCOMPARE(LocalPortCollector::isStillListening(target), listening);
    }

    // kill() gives some of these numbers a wider meaning: 0 is the caller's own process group, -1
    // is every process it may signal, and -4242 is the whole group 4242.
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
        // Even tables that claim the listener is there must not lead to a signal.
        QTemporaryDir root;
        FakeProc proc(root.path());
        proc.tables("   0: 00000000:0BB8 00000000:0000 0A 0 0 0 1000 0 55 1\n", {});
        // For 1 and for our own pid the tree shows a perfectly matching listener, so a check of
        // the listener would let them through. The refusal has to come from the pid itself. A
        // negative pid or 0 can have no folder in /proc.
        if (pid > 0)
            proc.process(pid, "node\n", {}, "/w", { { 9, "socket:[55]" } });
        const std::optional<LocalPortError> error = LocalPortCollector::stopListener(port(3000, pid, "node", "*"));
        QVERIFY(error);
        // The kind matters: listenerChanged would mean that the pid was looked up in the tables
        // first and merely not found there.
        QCOMPARE(error->kind, LocalPortError::Kind::TerminationFailed);
    }

    void errorDescriptions()
    {
        QCOMPARE(LocalPortError::terminationFailed(3).description(),
            QStringLiteral("The process could not be stopped (system error 3)."));
        QCOMPARE(LocalPortError::listenerChanged().description(),
            QStringLiteral("That listener changed or already stopped. Ports have been refreshed."));
    }

    // The rest reads the real /proc with listeners of our own.
    void findsOwnListener()
    {
        QTemporaryDir cwd;
        Listener listener(cwd.path());
        if (!listener.ok())
            QSKIP("python3 could not open a listener");
        const LocalPortScan scan = LocalPortCollector::collect();
        // Prints the scan's own error text when the check fails; value_or() supplies a text for
        // the case without an error.
        QVERIFY2(!scan.error, qPrintable(scan.error.value_or(QString())));
        // The listener is looked up by its port, because the real scan also returns whatever else
        // this user is running.
        const auto it = std::find_if(
            scan.ports.cbegin(), scan.ports.cend(), [&](const LocalPort& p) { return p.port == listener.port(); });
        QVERIFY(it != scan.ports.cend());
        QCOMPARE(it->pid, listener.pid());
        // Compares the beginning only, since the process may carry a version in its name, such as
        // "python3.11".
        QVERIFY2(it->command.startsWith(QLatin1String("python")), qPrintable(it->command));
        QCOMPARE(it->address, QStringLiteral("127.0.0.1"));
        QVERIFY(it->isLocalOnly());
        // /proc gives the working folder with its links resolved, while the temporary path may
        // lead through a link. Without canonicalPath() the two could differ for the same folder.
        QCOMPARE(it->cwd, std::optional<QString>(QDir(cwd.path()).canonicalPath()));
        QVERIFY(std::is_sorted(scan.ports.cbegin(), scan.ports.cend(),
            [](const LocalPort& a, const LocalPort& b) { return a.port != b.port ? a.port < b.port : a.pid < b.pid; }));
        QVERIFY(LocalPortCollector::isStillListening(*it));
    }

    void findsIpv6Listeners_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("localOnly");
        QTest::newRow("loopback") << QStringLiteral("::1") << QStringLiteral("[::1]") << true;
        // The IPv6 address of all zeros gets the same "*" as the IPv4 one, and it is not local:
        // such a listener can be reached from other machines.
        QTest::newRow("every address") << QStringLiteral("::") << QStringLiteral("*") << false;
    }
    void findsIpv6Listeners()
    {
        QFETCH(QString, host);
        QFETCH(QString, address);
        QFETCH(bool, localOnly);
        QTemporaryDir cwd;
        Listener listener(cwd.path(), QStringLiteral("AF_INET6"), host);
        if (!listener.ok())
            QSKIP("python3 could not open an IPv6 listener");
        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY2(!scan.error, qPrintable(scan.error.value_or(QString())));
        const auto it = std::find_if(
            scan.ports.cbegin(), scan.ports.cend(), [&](const LocalPort& p) { return p.port == listener.port(); });
        QVERIFY(it != scan.ports.cend());
        QCOMPARE(it->pid, listener.pid());
        QCOMPARE(it->address, address);
        QCOMPARE(it->isLocalOnly(), localOnly);
    }

    void skipsOtherUsersListeners()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        // Changing the user of a child takes root. Root can also read the descriptors of other
        // users' processes, so here the listener must be left out because of its owner and not
        // because it cannot be read.
        if (::getuid() != 0 || setpriv.isEmpty())
            QSKIP("starting a process of another user needs root and setpriv");
        // The system's python3 and a folder every user may enter.
        Listener listener(QStringLiteral("/"), QStringLiteral("AF_INET"), QStringLiteral("127.0.0.1"),
            { setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), QStringLiteral("--") },
            QStringLiteral("/usr/bin/python3"));
        if (!listener.ok())
            QSKIP("no listener could be started as another user");
        const LocalPortScan scan = LocalPortCollector::collect();
        QVERIFY(std::none_of(
            scan.ports.cbegin(), scan.ports.cend(), [&](const LocalPort& p) { return p.port == listener.port(); }));
        // Not ours to list or stop, but not free either.
        QVERIFY(scan.occupiedPorts.contains(listener.port()));
    }

    void stopsOnlyTheSameListener()
    {
        QTemporaryDir cwd;
        Listener listener(cwd.path());
        if (!listener.ok())
            QSKIP("python3 could not open a listener");
        const LocalPortScan scan = LocalPortCollector::collect();
        const auto it = std::find_if(
            scan.ports.cbegin(), scan.ports.cend(), [&](const LocalPort& p) { return p.port == listener.port(); });
        QVERIFY(it != scan.ports.cend());
        const LocalPort found = *it;

        // Pid and port are right and only the command differs, as when the pid has passed to
        // another program since the scan. Nothing may be signalled then.
        LocalPort renamed = found;
        renamed.command = QStringLiteral("impostor");
        QCOMPARE(LocalPortCollector::stopListener(renamed), std::optional(LocalPortError::listenerChanged()));
        LocalPort otherPort = found;
        // Takes a neighbouring port that the process does not listen on. 65535 is the highest
        // port, so 1 is used there to keep the number valid.
        otherPort.port = found.port == 65535 ? 1 : found.port + 1;
        QCOMPARE(LocalPortCollector::stopListener(otherPort), std::optional(LocalPortError::listenerChanged()));
        // The two refused calls must have left the child running; otherwise the real stop below
        // would prove nothing.
        QVERIFY(listener.process().state() == QProcess::Running);

        QCOMPARE(LocalPortCollector::stopListener(found), std::nullopt);
        QVERIFY(listener.process().waitForFinished(30'000));
        // CrashExit is how QProcess reports an end by a signal, so this tells the stop apart from
        // the script finishing by itself.
        QCOMPARE(listener.process().exitStatus(), QProcess::CrashExit);

        // The same record is out of date once the process is gone. Stopping it again reports a
        // changed listener, so a caller may hold on to an old scan result and still get a clear
        // answer.
        QCOMPARE(LocalPortCollector::stopListener(found), std::optional(LocalPortError::listenerChanged()));
    }
};

QTEST_GUILESS_MAIN(TestLocalPortCollector)
#include "tst_localportcollector.moc"
