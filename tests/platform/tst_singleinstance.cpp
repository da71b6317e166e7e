#include "platform/paths.h"
#include "platform/singleinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QtConcurrent>

#include <csignal>
#include <cstring>
#include <ctime>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Claimed = Result<SingleInstance::Outcome>;

// Another local account that got there first: it writes a lock naming a live
// process of its own (in the format Qt's lock files use) and answers "ok" on
// every socket it was given, logging what it received.
const char* const squatterScript = R"(
import os, selectors, socket, sys
lock, log = sys.argv[1], sys.argv[2]
if lock:
    with open(lock, 'w') as f:
        f.write('%d\n%s\n%s\n' % (os.getpid(), os.path.basename(os.readlink('/proc/self/exe')), socket.gethostname()))
sel = selectors.DefaultSelector()
for path in sys.argv[3:]:
    # By a name relative to its folder: a socket's full path has a short limit.
    os.chdir(os.path.dirname(path))
    s = socket.socket(socket.AF_UNIX)
    s.bind(os.path.basename(path))
    os.chmod(os.path.basename(path), 0o777)
    s.listen(8)
    sel.register(s, selectors.EVENT_READ)
print('ready', flush=True)
while True:
    for key, _ in sel.select():
        c, _ = key.fileobj.accept()
        with open(log, 'ab') as f:
            f.write(c.recv(64))
        c.sendall(b'ok\n')
        c.close()
)";

constexpr uid_t squatterUid = 4242;

// An instance that is quitting, in a process of its own: it holds the lock
// (as QLockFile writes it), says "ending" to every start and prints a line once
// it listens. Arguments: the lock file, the socket.
const char* const quittingScript = R"(
import os, socket, sys
lock, path = sys.argv[1], sys.argv[2]
fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
name = os.path.basename(os.path.realpath('/proc/self/exe'))
os.write(fd, f"{os.getpid()}\n{name}\n{socket.gethostname()}\n".encode())
os.close(fd)
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(16)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    data = b""
    while not data.endswith(b"\n"):
        more = client.recv(64)
        if not more:
            break
        data += more
    if data == b"activate\n":
        client.sendall(b"ending\n")
    client.close()
)";

QString folderOfSquatter(const QTemporaryDir& scratch, const QString& name)
{
    const QString path = scratch.path() + u'/' + name;
    QDir().mkpath(path);
    ::chown(QFile::encodeName(path).constData(), squatterUid, squatterUid);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

} // namespace

class TestSingleInstance final : public QObject {
    Q_OBJECT

private:
    // Short whatever TMPDIR is, so that the socket's path fits in it: the
    // cases here are about the socket in the runtime folder.
    QTemporaryDir m_runtime { u"/tmp/vt-si-XXXXXX"_s };

    // A claim made the way a second process makes it, off this thread so that
    // this thread's instance can answer. It ends as soon as that instance
    // answers; the bound is for a loaded machine, where this thread may not
    // run for seconds.
    static QFuture<Claimed> claimElsewhere(const QString& name, int timeoutMs = 20000)
    {
        return QtConcurrent::run([name, timeoutMs] {
            SingleInstance other(name);
            return other.claim(timeoutMs);
        });
    }

private Q_SLOTS:
    void init() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); }

    void aLaterClaimActivatesTheFirst()
    {
        SingleInstance first(u"vantrel-test-a"_s);
        const Claimed claimed = first.claim();
        QVERIFY2(claimed, qPrintable(claimed.error()));
        QCOMPARE(*claimed, SingleInstance::Outcome::Running);
        QVERIFY(SingleInstance::socketPath(u"vantrel-test-a"_s).startsWith(m_runtime.path() + u'/'));
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        QFuture<Claimed> second = claimElsewhere(u"vantrel-test-a"_s);
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
        QVERIFY2(second.result(), qPrintable(second.result().error()));
        QCOMPARE(*second.result(), SingleInstance::Outcome::HandedOver);
        QTRY_COMPARE(activated.size(), 1);
        // Other names are other applications.
        QFuture<Claimed> other = claimElsewhere(u"vantrel-test-b"_s);
        QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), 30000);
        QVERIFY(other.result());
        QCOMPARE(*other.result(), SingleInstance::Outcome::Running);
    }

    // Two data folders are two instances, even with one runtime folder: a
    // start for one never raises the other's window.
    void eachDataFolderHasItsOwnInstance()
    {
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([home] { qputenv("XDG_DATA_HOME", home); });
        SingleInstance first(u"vantrel-test-g"_s);
        QCOMPARE(*first.claim(), SingleInstance::Outcome::Running);
        QTemporaryDir otherData;
        qputenv("XDG_DATA_HOME", QFile::encodeName(otherData.path()));
        SingleInstance other(u"vantrel-test-g"_s);
        QCOMPARE(*other.claim(), SingleInstance::Outcome::Running);
        qputenv("XDG_DATA_HOME", home);

        QSignalSpy firstActivated(&first, &SingleInstance::activationRequested);
        QSignalSpy otherActivated(&other, &SingleInstance::activationRequested);
        QFuture<Claimed> again = claimElsewhere(u"vantrel-test-g"_s);
        QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), 30000);
        QVERIFY2(again.result(), qPrintable(again.result().error()));
        QCOMPARE(*again.result(), SingleInstance::Outcome::HandedOver);
        QTRY_COMPARE(firstActivated.size(), 1);
        QCOMPARE(otherActivated.size(), 0);
    }

    void aStaleSocketIsTakenOver()
    {
        {
            QFile leftover(SingleInstance::socketPath(u"vantrel-test-c"_s));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(u"vantrel-test-c"_s);
        QVERIFY(instance.claim(1000));
        QSignalSpy activated(&instance, &SingleInstance::activationRequested);
        QFuture<Claimed> second = claimElsewhere(u"vantrel-test-c"_s);
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
        QCOMPARE(*second.result(), SingleInstance::Outcome::HandedOver);
        QCOMPARE(activated.size(), 1);
    }

    // The lock is in the data folder: a holder that does not answer stops the
    // start with a reason instead of letting a second one run.
    void aHeldDataFolderIsNeverShared()
    {
        const QString name = u"vantrel-test-e"_s;
        QLockFile bareLock(SingleInstance::lockPath(name));
        QVERIFY(QDir().mkpath(Paths::appData()) && bareLock.tryLock(0));

        QFuture<Claimed> second = claimElsewhere(name, 800);
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
        QVERIFY(!second.result());
        QVERIFY2(second.result().error().contains(u"does not answer"), qPrintable(second.result().error()));
    }

    // The instance is the data folder's, however the second start names that
    // folder and whatever runtime folder either was given: the second finds
    // the first and raises it.
    void aSecondStartFindsTheFirst_data()
    {
        QTest::addColumn<QString>("firstRuntime"); // under the test's scratch folder
        QTest::addColumn<QString>("secondRuntime");
        QTest::addColumn<bool>("dataThroughLink");
        // When not 0, the first's runtime folder is named so that its socket's path has this many bytes.
        QTest::addColumn<int>("firstSocketBytes");
        // Something that is not a socket holds the socket's name in the first's runtime folder.
        QTest::addColumn<bool>("nameTaken");
        const QString longName = u"deep/"_s + QString(110, u'r');
        const int limit = int(SingleInstance::maxSocketPathBytes);
        QTest::newRow("data folder through a link") << u"run"_s << u"run"_s << true << 0 << false;
        QTest::newRow("another runtime folder") << u"run-a"_s << u"run-b"_s << false << 0 << false;
        QTest::newRow("runtime folder too long for a socket") << longName << longName << false << 0 << false;
        QTest::newRow("the first's runtime folder too long") << longName << u"run"_s << false << 0 << false;
        QTest::newRow("socket path one byte under the limit") << u""_s << u"run"_s << false << limit - 1 << false;
        QTest::newRow("socket path at the limit") << u""_s << u"run"_s << false << limit << false;
        QTest::newRow("socket path at the limit, same runtime folder") << u""_s << u""_s << false << limit << false;
        QTest::newRow("socket's name taken by a folder") << u"run"_s << u"run"_s << false << 0 << true;
    }
    void aSecondStartFindsTheFirst()
    {
        QFETCH(QString, firstRuntime);
        QFETCH(QString, secondRuntime);
        QFETCH(bool, dataThroughLink);
        QFETCH(int, firstSocketBytes);
        QFETCH(bool, nameTaken);
        // Where the runtime folder cannot hold the socket, the short folder can: nothing to say.
        QTest::failOnWarning(QRegularExpression(u"cannot listen|no socket"_s));
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([home] { qputenv("XDG_DATA_HOME", home); });
        // Short whatever TMPDIR is: some cases need a socket path of an exact length.
        QTemporaryDir scratch(u"/tmp/vt-si-XXXXXX"_s);
        const QString data = scratch.path() + u"/var/home/data"_s;
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QFile::link(scratch.path() + u"/var/home"_s, scratch.path() + u"/home"_s));
        const QString name = u"vantrel-test-f"_s;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        if (firstSocketBytes > 0) {
            const qsizetype fixed = scratch.path().size() + 2 + SingleInstance::socketName(name).size();
            QVERIFY(firstSocketBytes > fixed);
            firstRuntime = QString(firstSocketBytes - fixed, u'r');
        }
        if (secondRuntime.isEmpty())
            secondRuntime = firstRuntime;
        const auto runtime = [&scratch](const QString& name) {
            const QString path = scratch.path() + u'/' + name;
            QDir().mkpath(path);
            ::chmod(QFile::encodeName(path).constData(), 0700);
            return QFile::encodeName(path);
        };

        qputenv("XDG_RUNTIME_DIR", runtime(firstRuntime));
        if (firstSocketBytes > 0)
            QCOMPARE(QFile::encodeName(scratch.path() + u'/' + firstRuntime + u'/' + SingleInstance::socketName(name))
                         .size(),
                qsizetype(firstSocketBytes));
        if (nameTaken)
            QVERIFY(QDir().mkpath(SingleInstance::socketPath(name) + u"/inside"_s));
        SingleInstance first(name);
        const Claimed claimed = first.claim();
        QVERIFY2(claimed, qPrintable(claimed.error()));
        QCOMPARE(*claimed, SingleInstance::Outcome::Running);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        if (dataThroughLink)
            qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + u"/home/data"_s));
        qputenv("XDG_RUNTIME_DIR", runtime(secondRuntime));
        QFuture<Claimed> second = claimElsewhere(name);
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
        QVERIFY2(second.result(), qPrintable(second.result().error()));
        QCOMPARE(*second.result(), SingleInstance::Outcome::HandedOver);
        QTRY_COMPARE(activated.size(), 1);
    }

    void theRuntimeFolderIsPrivate_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("used");
        QTest::newRow("own folder 0700") << u"0700"_s << true;
        // Folders the app did not make keep their mode: others may rely on it.
        QTest::newRow("own folder open to the group") << u"0750"_s << false;
        QTest::newRow("own folder open to others") << u"0755"_s << false;
        QTest::newRow("shared sticky folder like /tmp") << u"1777"_s << false;
        QTest::newRow("link to an own folder") << u"link"_s << false;
        QTest::newRow("relative path") << u"relative"_s << false;
        QTest::newRow("a file") << u"file"_s << false;
    }
    void theRuntimeFolderIsPrivate()
    {
        QFETCH(QString, setUp);
        QFETCH(bool, used);
        QTemporaryDir scratch;
        QString runtime = scratch.path() + u"/runtime"_s;
        const bool mode = setUp.size() == 4 && setUp.at(0).isDigit();
        if (mode) {
            QVERIFY(QDir().mkpath(runtime));
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(setUp.toUInt(nullptr, 8))), 0);
        } else if (setUp == u"link") {
            QVERIFY(QDir().mkpath(scratch.path() + u"/real"_s));
            QVERIFY(QFile::link(scratch.path() + u"/real"_s, runtime));
        } else if (setUp == u"relative") {
            runtime = u"runtime"_s;
        } else {
            QFile file(runtime);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const Result<QString> folder = SingleInstance::runtimeFolder();
        QVERIFY2(folder, qPrintable(folder.error()));
        QCOMPARE(*folder == runtime, used);
        if (!used)
            QVERIFY(folder->startsWith(Paths::appCache() + u'/'));
        struct stat info { };
        QCOMPARE(::lstat(QFile::encodeName(*folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0700u);
        if (mode) {
            QCOMPARE(::lstat(QFile::encodeName(runtime).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, setUp.toUInt(nullptr, 8));
        }
    }

    // Another account prepares sockets and locks where this user's instance
    // would look for them. Its socket must never be taken for the instance.
    // Once the app has saved, it gives up the folder before its last teardown:
    // a new start neither waits for that nor is refused.
    void aReleasedInstanceLetsANewStartIn()
    {
        const QString name = u"vantrel-release-"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
        SingleInstance first(name);
        const Claimed claimed = first.claim(800);
        QVERIFY(claimed);
        QCOMPARE(*claimed, SingleInstance::Outcome::Running);
        first.release();
        SingleInstance second(name);
        const Claimed again = second.claim(800);
        QVERIFY2(again, again ? "" : qPrintable(again.error()));
        QCOMPARE(*again, SingleInstance::Outcome::Running);
        // The first one's end takes nothing of the second's.
        first.release();
        QVERIFY(QFileInfo::exists(SingleInstance::socketRecordPath(name)));
        const QString socket = SingleInstance::socketPath(name);
        QVERIFY(socket.isEmpty() || QFileInfo::exists(socket));
    }

    // Once quitting has begun the instance takes no start: a start meanwhile
    // raises nothing, waits for the instance to end (saying so once that
    // lasts), then becomes the instance itself.
    void aStartWhileTheInstanceQuitsWaitsForItsEnd()
    {
        const QString name = u"vantrel-quitting-"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
        SingleInstance first(name);
        QCOMPARE(*first.claim(800), SingleInstance::Outcome::Running);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        first.stopTakingStarts();
        auto said = std::make_shared<QAtomicInt>(0);
        QFuture<Claimed> second = QtConcurrent::run([name, said] {
            SingleInstance other(name);
            // A short bound for an instance that does not answer; one that says it ends is waited for longer.
            const Claimed claimed = other.claim(300, [said](const QString& text) {
                if (text.contains(u"waiting for the Vantrel that is quitting to end"_s))
                    said->ref();
            });
            other.release();
            return claimed;
        });
        QTRY_VERIFY_WITH_TIMEOUT(said->loadRelaxed() == 1, 30000);
        QVERIFY(!second.isFinished());
        first.release();
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
        QVERIFY2(second.result(), qPrintable(second.result().error()));
        QCOMPARE(*second.result(), SingleInstance::Outcome::Running);
        QCOMPARE(said->loadRelaxed(), 1);
        QCOMPARE(activated.size(), 0);
    }

    // The instance that said it quits is killed while a start waits for it,
    // or stops answering: the start never waits forever. Killed, its lock is
    // stale at once and the start becomes the instance; stopped, the start
    // gives up, saying why, once the instance has been silent for a while.
    void aStartOutlivesAnInstanceThatNeverEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("starts");
        QTest::newRow("killed mid-wait") << int(SIGKILL) << true;
        QTest::newRow("stopped mid-wait") << int(SIGSTOP) << false;
    }
    void aStartOutlivesAnInstanceThatNeverEnds()
    {
        QFETCH(int, signal);
        QFETCH(bool, starts);
        const QString name = u"vantrel-killed-"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(Paths::appData()));
        const QString socket = SingleInstance::socketPath(name);
        QVERIFY(!socket.isEmpty());
        QProcess quitting;
        quitting.start(u"/usr/bin/python3"_s,
            { u"-c"_s, QString::fromUtf8(quittingScript), SingleInstance::lockPath(name), socket });
        QVERIFY(quitting.waitForStarted());
        const pid_t pid = pid_t(quitting.processId());
        QVERIFY(pid > 0);
        const auto cleanUp = qScopeGuard([&] {
            if (quitting.state() != QProcess::NotRunning) {
                quitting.kill();
                ::kill(pid, SIGCONT);
                quitting.waitForFinished();
            }
            QFile::remove(SingleInstance::lockPath(name));
        });
        QVERIFY2(quitting.waitForReadyRead(10000), quitting.readAllStandardError().constData());

        auto said = std::make_shared<QAtomicInt>(0);
        QFuture<Claimed> second = QtConcurrent::run([name, said] {
            SingleInstance other(name);
            const Claimed claimed = other.claim(300, [said](const QString&) { said->ref(); });
            other.release();
            return claimed;
        });
        QTRY_VERIFY_WITH_TIMEOUT(said->loadRelaxed() == 1, 30000);
        QVERIFY(!second.isFinished());
        QCOMPARE(quitting.state(), QProcess::Running);
        ::kill(pid, signal);
        // Ten seconds of silence after its last "ending", and some slack for a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 60000);
        QCOMPARE(bool(second.result()), starts);
        if (starts)
            QCOMPARE(*second.result(), SingleInstance::Outcome::Running);
        else
            QVERIFY2(second.result().error().contains(u"(process %1) is using"_s.arg(pid)),
                qPrintable(second.result().error()));
    }

    // A crashed instance leaves its short folder under /tmp; the next start
    // removes such folders of ours, and nothing else: not one whose server
    // still answers, one just made, one holding anything else.
    void aCrashedInstancesShortFolderIsRemoved()
    {
        const QString name = u"vt-stale-"_s + QString::number(QCoreApplication::applicationPid());
        const auto make = [&name](bool old, const char* content) -> QByteArray {
            QByteArray folder = "/tmp/" + QFile::encodeName(name) + "-XXXXXX";
            if (!::mkdtemp(folder.data()))
                return {};
            if (qstrcmp(content, "dead socket") == 0) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                const QByteArray path = folder + "/instance.socket";
                std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
                ::close(fd);
            } else if (qstrcmp(content, "other file") == 0) {
                QFile other(QFile::decodeName(folder) + u"/notes"_s);
                if (!other.open(QIODevice::WriteOnly))
                    return {};
            }
            if (old) {
                const timeval times[2] = { { std::time(nullptr) - 600, 0 }, { std::time(nullptr) - 600, 0 } };
                ::utimes(folder.constData(), times);
            }
            return folder;
        };
        const QByteArray stale = make(true, "dead socket");
        const QByteArray empty = make(true, "");
        const QByteArray fresh = make(false, "dead socket");
        const QByteArray other = make(true, "other file");
        const QByteArray live = make(true, "");
        QVERIFY(!stale.isEmpty() && !empty.isEmpty() && !fresh.isEmpty() && !other.isEmpty() && !live.isEmpty());
        const QByteArray busy = make(true, "");
        QVERIFY(!busy.isEmpty());
        QLocalServer server;
        QVERIFY(server.listen(QFile::decodeName(live) + u"/instance.socket"_s));
        // A live server that takes no more connections (one that hangs, its queue full).
        const int busyServer = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un busyAddress {};
        busyAddress.sun_family = AF_UNIX;
        const QByteArray busyPath = busy + "/instance.socket";
        std::memcpy(busyAddress.sun_path, busyPath.constData(), size_t(busyPath.size()));
        QVERIFY(::bind(busyServer, reinterpret_cast<const sockaddr*>(&busyAddress), sizeof(busyAddress)) == 0);
        QVERIFY(::listen(busyServer, 0) == 0);
        QVERIFY(::connect(waiting, reinterpret_cast<const sockaddr*>(&busyAddress), sizeof(busyAddress)) == 0);
        const timeval times[2] = { { std::time(nullptr) - 600, 0 }, { std::time(nullptr) - 600, 0 } };
        ::utimes(live.constData(), times);
        ::utimes(busy.constData(), times);
        const auto cleanup = qScopeGuard([&] {
            ::close(waiting);
            ::close(busyServer);
            for (const QByteArray& folder : { stale, empty, fresh, other, live, busy })
                QDir(QFile::decodeName(folder)).removeRecursively();
        });
        QVERIFY(QFileInfo::exists(QFile::decodeName(stale) + u"/instance.socket"_s));

        // The start is never held by such a server.
        QFuture<Claimed> claimed = QtConcurrent::run([name] {
            SingleInstance instance(name);
            const Claimed outcome = instance.claim(800);
            instance.release();
            return outcome;
        });
        QTRY_VERIFY_WITH_TIMEOUT(claimed.isFinished(), 20000);
        QCOMPARE(*claimed.result(), SingleInstance::Outcome::Running);
        QVERIFY(QFileInfo::exists(QFile::decodeName(busy) + u"/instance.socket"_s));
        QVERIFY(!QFileInfo::exists(QFile::decodeName(stale)));
        QVERIFY(!QFileInfo::exists(QFile::decodeName(empty)));
        QVERIFY(QFileInfo::exists(QFile::decodeName(fresh) + u"/instance.socket"_s));
        QVERIFY(QFileInfo::exists(QFile::decodeName(other) + u"/notes"_s));
        QVERIFY(QFileInfo::exists(QFile::decodeName(live) + u"/instance.socket"_s));
    }

    void anotherUserCannotStandInForTheInstance_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("starts");
        // The temporary folder's path is long enough that no socket name fits in it.
        QTest::addColumn<bool>("deep");
        for (const bool deep : { false, true }) {
            const char* const depth = deep ? ", deep temporary folder" : "";
            // Without XDG_RUNTIME_DIR the names in the temporary folder are predictable.
            QTest::addRow("predictable names in /tmp%s", depth) << u"tmp"_s << true << deep;
            QTest::addRow("runtime folder owned by the other user%s", depth) << u"theirs"_s << true << deep;
            // Our own instance holds the data folder but is silent; a stranger answers.
            QTest::addRow("stranger's socket in our runtime folder%s", depth) << u"ours"_s << false << deep;
        }
    }
    void anotherUserCannotStandInForTheInstance()
    {
        QFETCH(QString, where);
        QFETCH(bool, starts);
        QFETCH(bool, deep);
        if (::geteuid() != 0)
            QSKIP("switching to a second user id needs root");
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
        if (setpriv.isEmpty() || !QFile::exists(u"/usr/bin/python3"_s))
            QSKIP("setpriv and /usr/bin/python3 are needed to act as a second user");

        const QByteArray savedTemp = qgetenv("TMPDIR");
        const auto restoreTemp = qScopeGuard([&] { qputenv("TMPDIR", savedTemp); });
        QTemporaryDir deepTemp;
        if (deep) {
            const QString folder = deepTemp.path() + u'/' + QString(120, u'd');
            QVERIFY(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(deepTemp.path()).constData(), 0711);
            ::chmod(QFile::encodeName(folder).constData(), 01777);
            qputenv("TMPDIR", QFile::encodeName(folder));
        }

        const QString name = u"vantrel-squat-"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
        QTemporaryDir scratch;
        ::chmod(QFile::encodeName(scratch.path()).constData(), 0711);
        const QString theirs = folderOfSquatter(scratch, u"theirs"_s);
        const QString log = theirs + u"/received"_s;
        QString folder;
        if (where == u"tmp") {
            qunsetenv("XDG_RUNTIME_DIR");
            folder = QDir::tempPath();
        } else if (where == u"theirs") {
            folder = theirs;
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        } else {
            folder = scratch.path() + u"/ours"_s;
            QVERIFY(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        }
        // Where an instance used to put them: "<name>-<uid>.socket" and its lock,
        // "<name>.socket"; and the socket's present name.
        const QString oldSocket = folder + u'/' + name + u'-' + QString::number(::getuid()) + u".socket"_s;
        const QStringList sockets { oldSocket, folder + u'/' + name + u".socket"_s,
            folder + u'/' + SingleInstance::socketName(name) };

        QProcess squatter;
        squatter.setWorkingDirectory(u"/"_s);
        const QStringList arguments = QStringList { u"--reuid=4242"_s, u"--regid=4242"_s, u"--clear-groups"_s,
            u"/usr/bin/python3"_s, u"-c"_s, QString::fromUtf8(squatterScript), oldSocket + u".lock"_s, log }
            + sockets;
        squatter.start(setpriv, arguments);
        QVERIFY(squatter.waitForStarted());
        QVERIFY2(squatter.waitForReadyRead(10000), squatter.readAllStandardError().constData());
        const auto cleanUp = qScopeGuard([&] {
            squatter.kill();
            squatter.waitForFinished();
            for (const QString& path : sockets + QStringList { oldSocket + u".lock"_s })
                QFile::remove(path);
        });
        if (where == u"ours")
            ::chmod(QFile::encodeName(folder).constData(), 0700);

        QLockFile silentInstance(SingleInstance::lockPath(name));
        if (!starts)
            QVERIFY(QDir().mkpath(Paths::appData()) && silentInstance.tryLock(0));

        SingleInstance instance(name);
        const Claimed claimed = instance.claim(800);
        QCOMPARE(bool(claimed), starts);
        if (starts) {
            QCOMPARE(*claimed, SingleInstance::Outcome::Running);
            QVERIFY(QFileInfo(SingleInstance::socketPath(name)).absolutePath() != folder);
        }
        QFile received(log);
        QVERIFY(!received.exists() || (received.open(QIODevice::ReadOnly) && received.readAll().isEmpty()));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
