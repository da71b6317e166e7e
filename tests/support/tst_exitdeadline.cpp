#include "support/exitdeadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The suite runs itself as the process whose end is bounded: `--hang` arms the
// deadline and never ends by itself (a teardown that waits for ever, with a
// worker thread still busy); `--return` arms it and ends at once.
class TestExitDeadline final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theEndTakesAtMostTheBound_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("said");
        // A deadline that fired is no success: its own status, and what held the process.
        QTest::newRow("a teardown that never ends is cut at the bound")
            << u"--hang"_s << ExitDeadline::firedStatus
            << QStringList { u"quitting did not finish within 0.3 s"_s, u"waiting for the hung worker"_s,
                   u"hung-worker"_s };
        // The armed deadline holds nothing up, nor changes the code.
        QTest::newRow("an ordinary end before the bound keeps its code") << u"--return"_s << 3 << QStringList {};
    }
    void theEndTakesAtMostTheBound()
    {
        QFETCH(QString, how);
        QFETCH(int, code);
        QFETCH(QStringList, said);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { how });
        QVERIFY(child.waitForStarted());
        // The bound is 300 ms (and 60 s for --return); a busy machine gets far more.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), code);
        const QString log = QString::fromLocal8Bit(child.readAllStandardError());
        for (const QString& words : said)
            QVERIFY2(log.contains(words), qPrintable(log));
        if (said.isEmpty())
            QVERIFY2(log.isEmpty(), qPrintable(log));
    }
};

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--hang") == 0) {
        std::thread([] {
            pthread_setname_np(pthread_self(), "hung-worker");
            for (;;)
                ::pause();
        }).detach();
        ExitDeadline::arm(std::chrono::milliseconds(300));
        ExitDeadline::reach("waiting for the hung worker");
        for (;;)
            ::pause();
    }
    if (argc == 2 && qstrcmp(argv[1], "--return") == 0) {
        ExitDeadline::arm(std::chrono::seconds(60));
        return 3;
    }
    QCoreApplication app(argc, argv);
    TestExitDeadline suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_exitdeadline.moc"
