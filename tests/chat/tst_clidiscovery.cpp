/*
 * Checks how agent command-line programs are found and probed, by filling temporary folders with
 * fake programs and pointing the lookup at them. The VANTREL_FAKE_VERSION environment variable
 * chooses how a fake answers the version probe. Blocking calls cover search order and probe
 * results, while one test follows the asynchronous object from discover() to its finished signal.
 * Environment variables and the current directory belong to the whole process, so a change made in
 * one test can reach the next.
 */
#include "chat/clidiscovery.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Copies a fake agent program (and its helper module) into `folder` under `name`.
QString install(const QString& folder, const QString& name, const QString& fake = {})
{
    QDir().mkpath(folder);
    // With `fake` left empty, the program copied is the one in the fakes folder that has the same
    // name as the target.
    const QString source = QStringLiteral(VANTREL_FAKES_DIR "/") + (fake.isEmpty() ? name : fake);
    const QString target = folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a second install into the same folder keeps the helper
    // already there, and the false it then returns does not matter.
    QFile::copy(QStringLiteral(VANTREL_FAKES_DIR "/fakeagent.py"), folder + QStringLiteral("/fakeagent.py"));
    QFile::copy(source, target);
    return target;
}

} // namespace

class TestCLIDiscovery final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, failed ones included, so a behaviour such as hang
    // does not carry over to the next.
    void cleanup() { qunsetenv("VANTREL_FAKE_VERSION"); }

    void searchOrder()
    {
        QTemporaryDir root;
        const QString first = root.filePath(QStringLiteral("first"));
        const QString second = root.filePath(QStringLiteral("second"));
        const QString onPath = root.filePath(QStringLiteral("path"));
        // The later folder is filled first, so creation order cannot explain why the copy in
        // `first` is expected to win.
        install(second, QStringLiteral("claude"));
        install(first, QStringLiteral("claude"));
        // Not executable in the earlier folder: the later one wins.
        QFile::setPermissions(install(first, QStringLiteral("zevev")), QFile::ReadOwner | QFile::WriteOwner);
        const QString zevev = install(second, QStringLiteral("zevev"));
        const QString agent = install(onPath, QStringLiteral("agent"));
        // A relative search-path entry is never used, even when it would match.
        QDir::setCurrent(onPath);

        CLIDiscovery::Options options { { first, second }, { QStringLiteral("."), onPath }, 5s };
        const auto results = CLIDiscovery::discoverBlocking(options);
        QCOMPARE(results.value(AgentPlatform::Claude).path, std::optional(first + QStringLiteral("/claude")));
        QCOMPARE(results.value(AgentPlatform::Zevev).path, std::optional(zevev));
        QCOMPARE(results.value(AgentPlatform::Cursor).path, std::optional(agent));
        QCOMPARE(results.value(AgentPlatform::Cursor).executableName, QStringLiteral("agent"));
        QVERIFY(results.value(AgentPlatform::Claude).authed);

        // The candidate folders are still set but hold no agent, so only the relative entry could
        // match here.
        options.searchPath = { QStringLiteral(".") };
        QCOMPARE(CLIDiscovery::findExecutable(QStringLiteral("agent"), options), std::nullopt);
    }

    void versionProbe_data()
    {
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<bool>("authed");
        QTest::addColumn<int>("timeoutMs");
        // The long limit keeps a slow start of the fake from counting as a failure; only the
        // hanging row has to wait its limit out, so that one is short.
        QTest::newRow("exits 0") << QByteArray("ok") << true << 20000;
        QTest::newRow("exits 2") << QByteArray("fail") << false << 20000;
        QTest::newRow("never exits") << QByteArray("hang") << false << 1000;
    }
    void versionProbe()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(bool, authed);
        QFETCH(int, timeoutMs);
        const std::chrono::milliseconds timeout(timeoutMs);
        QTemporaryDir root;
        const QString program = install(root.path(), QStringLiteral("claude"));
        qputenv("VANTREL_FAKE_VERSION", behaviour);
        QCOMPARE(CLIDiscovery::probeVersion(program, timeout), authed);
        // Through the full lookup a failed probe affects authed alone: path still names the
        // program found.
        const auto results = CLIDiscovery::discoverBlocking({ { root.path() }, {}, timeout });
        QCOMPARE(results.value(AgentPlatform::Claude).path, std::optional(program));
        QCOMPARE(results.value(AgentPlatform::Claude).authed, authed);
    }

    void discoveryRunsOnceOffTheCallingThread()
    {
        QTemporaryDir root;
        const QString program = install(root.path(), QStringLiteral("zevev"));
        qputenv("VANTREL_FAKE_VERSION", "hang");
        CLIDiscovery discovery({ { root.path() }, {}, 300ms }, nullptr);
        QSignalSpy finished(&discovery, &CLIDiscovery::finished);
        discovery.discover();
        // The caller is not held up by the probe, and nothing is known yet.
        QVERIFY(!discovery.isFinished());
        QCOMPARE(discovery.availability(AgentPlatform::Zevev).path, std::nullopt);
        QCOMPARE(discovery.availability(AgentPlatform::Zevev).executableName, QStringLiteral("zevev"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        // Only one program is installed, yet there are three results: a platform whose program is
        // missing gets an entry with an empty path.
        QCOMPARE(discovery.results().size(), 3);
        QCOMPARE(discovery.availability(AgentPlatform::Zevev).path, std::optional(program));
        QVERIFY(!discovery.availability(AgentPlatform::Zevev).authed);
        QCOMPARE(discovery.availability(AgentPlatform::Claude).path, std::nullopt);

        // Installed later: the first result stands.
        install(root.path(), QStringLiteral("claude"));
        discovery.discover();
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(discovery.availability(AgentPlatform::Claude).path, std::nullopt);
    }

    void systemFoldersComeBeforePath()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/opt/tools/bin:relative/bin");
        const auto options = CLIDiscovery::systemOptions();
        // PATH is restored before the first comparison, because a failing QCOMPARE returns from
        // the test at once.
        qputenv("PATH", path);
        QCOMPARE(options.candidateFolders.first(), QStringLiteral("/usr/local/bin"));
        QCOMPARE(options.candidateFolders.at(1), QStringLiteral("/home/linuxbrew/.linuxbrew/bin"));
        QVERIFY(options.candidateFolders.contains(QDir::homePath() + QStringLiteral("/.linuxbrew/bin")));
        QVERIFY(options.candidateFolders.contains(QDir::homePath() + QStringLiteral("/.local/bin")));
        // The relative entry is still listed here; it is the lookup that passes over it, as
        // searchOrder checks.
        QCOMPARE(
            options.searchPath, (QStringList { QStringLiteral("/opt/tools/bin"), QStringLiteral("relative/bin") }));
        QCOMPARE(options.probeTimeout, 5000ms);
    }
};

QTEST_GUILESS_MAIN(TestCLIDiscovery)
#include "tst_clidiscovery.moc"
