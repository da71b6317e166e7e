#include "support/childprocess.h"

#include <QtTest>

#include <cerrno>
#include <csignal>

#include <unistd.h>

using namespace std::chrono_literals;

class TestChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endGroupReapsEveryChildOfABurst_data();
    void endGroupReapsEveryChildOfABurst();
    void groupsBeingEndedAreKilledWhenTheAppEndsAbruptly();
};

static bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

void TestChildProcess::endGroupReapsEveryChildOfABurst_data()
{
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("ignoreTerm");

    // Children handed over while the reaper waits for an earlier deadline:
    // its list grows under it, deadlines arrive out of order.
    QTest::newRow("children that end on SIGTERM") << 24 << false;
    QTest::newRow("children that ignore SIGTERM") << 40 << true;
}

void TestChildProcess::endGroupReapsEveryChildOfABurst()
{
    QFETCH(int, children);
    QFETCH(bool, ignoreTerm);

    ChildProcess::Spec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = { QStringLiteral("-c"),
        ignoreTerm ? QStringLiteral("trap '' TERM; exec sleep 30") : QStringLiteral("exec sleep 30") };

    QList<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        auto spawned = ChildProcess::spawn(spec);
        QVERIFY2(spawned, qPrintable(spawned.error()));
        ChildProcess::Handles handles = spawned.value();
        pids.append(handles.pid);
        ChildProcess::closeHandles(handles);
        // Later children get the earlier deadlines half of the time.
        ChildProcess::endGroup(handles.pid, i % 2 ? 200ms : 900ms);
    }
    for (pid_t pid : pids)
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 20000);
}

// Dead: gone, or a zombie its parent has not collected yet.
static bool dead(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// A build whose child ignores SIGTERM, stopped just before the app ends at
// its exit deadline (which skips the ordinary exit's kill): no part of its
// group outlives the app, though its grace has not run out.
void TestChildProcess::groupsBeingEndedAreKilledWhenTheAppEndsAbruptly()
{
    ChildProcess::Spec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = { QStringLiteral("-c"), QStringLiteral("trap '' TERM; sleep 60 & echo $!; wait") };
    spec.pipeStdout = true;
    auto spawned = ChildProcess::spawn(spec);
    QVERIFY2(spawned, qPrintable(spawned.error()));
    ChildProcess::Handles handles = spawned.value();
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[64];
            const ssize_t n = ::read(handles.stdoutFd, buffer, sizeof buffer);
            if (n > 0)
                said.append(buffer, n);
            return said.contains('\n');
        }(),
        20000);
    const pid_t child = pid_t(said.trimmed().toInt());
    QVERIFY(child > 0);
    ChildProcess::closeHandles(handles);
    ChildProcess::endGroup(handles.pid, 60s);
    QVERIFY(!dead(handles.pid));
    ChildProcess::killEndingGroupsNow();
    QTRY_VERIFY_WITH_TIMEOUT(dead(handles.pid) && dead(child), 20000);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
