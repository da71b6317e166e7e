/*
 * Drives the fake agent programs through environment variables that child processes inherit. setUp
 * names the log and pid files and finds the programs, and must run before discovery() is used;
 * reset clears the files and the mode between tests. For a fake that hangs, hungPids supplies the
 * pids that endsWithItsGrandchild then watches.
 */
#include "fakeagentharness.h"

#include "chat/clidiscovery.h"
#include "chattestsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

FakeAgentHarness::FakeAgentHarness()
    : m_log(m_dir.filePath(QStringLiteral("log.jsonl")))
    , m_pids(m_dir.filePath(QStringLiteral("pids")))
{
}

FakeAgentHarness::~FakeAgentHarness() = default;

bool FakeAgentHarness::setUp()
{
    qputenv("VANTREL_FAKE_LOG", m_log.toUtf8());
    qputenv("VANTREL_FAKE_PIDS", m_pids.toUtf8());
    m_discovery = std::make_unique<CLIDiscovery>(
        CLIDiscovery::Options { { QStringLiteral(VANTREL_FAKES_DIR) }, {}, 20s }, nullptr);
    m_discovery->discover();
    // The discovery finishes asynchronously, so this wait keeps the event loop running.
    return QTest::qWaitFor([this] { return m_discovery->isFinished(); }, 30000);
}

void FakeAgentHarness::reset()
{
    QFile::remove(m_log);
    QFile::remove(m_pids);
    qunsetenv("VANTREL_FAKE_MODE");
}

QList<QJsonObject> FakeAgentHarness::log() const { return ChatTestSupport::readLog(m_log); }

void FakeAgentHarness::setMode(const QByteArray& mode) { qputenv("VANTREL_FAKE_MODE", mode); }

QList<qint64> FakeAgentHarness::hungPids(const TurnRecorder& turn, Wait wait) const
{
    // Waits for both pids, since the file may be read when only one is written.
    if (!QTest::qWaitFor([this] { return ChatTestSupport::readPids(m_pids).size() == 2; }, 20000))
        return {};
    // The fake writes its pids before its first line.
    if (wait == Wait::ForFirstLine && !QTest::qWaitFor([&turn] { return !turn.descriptions().isEmpty(); }, 20000))
        return {};
    return ChatTestSupport::readPids(m_pids);
}

bool FakeAgentHarness::endsWithItsGrandchild(const QList<qint64>& pids)
{
    // An empty list, as hungPids returns on a timeout, fails here instead of passing as gone.
    return pids.size() == 2
        && QTest::qWaitFor(
            [&pids] { return ChatTestSupport::processGone(pids.at(0)) && ChatTestSupport::processGone(pids.at(1)); },
            2500);
}

std::unique_ptr<CLIDiscovery> FakeAgentHarness::discoveryFindingNothing()
{
    auto nothing = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { {}, {}, 1s }, nullptr);
    nothing->discover();
    if (!QTest::qWaitFor([&nothing] { return nothing->isFinished(); }, 5000))
        return nullptr;
    // The working folder belongs to the whole process and stays changed after this returns.
    QDir::setCurrent(QStringLiteral(VANTREL_FAKES_DIR));
    return nothing;
}
