#include "support/childprocess.h"

#include <QtTest>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

class TestChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endGroupReapsEveryChildOfABurst_data();
    void endGroupReapsEveryChildOfABurst();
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

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
