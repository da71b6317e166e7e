#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class CLIDiscovery;
class TurnRecorder;

// The fake agent programs of tests/fakes as the backend suites drive them:
// found by a discovery over that folder, logging what they receive to a file
// in a temporary folder and, in "hang" mode, writing their own pid and their
// grandchild's before they stall.
class FakeAgentHarness final {
public:
    FakeAgentHarness();
    ~FakeAgentHarness();

    // For initTestCase: points the fakes at the files and finds them; false
    // when the discovery does not finish.
    bool setUp();
    // For init: forgets the previous test's log, pids and mode.
    void reset();

    const CLIDiscovery& discovery() const { return *m_discovery; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString logPath() const { return m_log; }
    // The records the fakes wrote to their log.
    QList<QJsonObject> log() const;
    // The "VANTREL_FAKE_MODE" the fakes run in until the next reset().
    static void setMode(const QByteArray& mode);

    enum class Wait { ForPids, ForFirstLine };
    // Waits for a hung fake's two pids and, with ForFirstLine, for its first
    // line to reach `turn`, so a stop comes when a user's would. Empty when
    // either does not happen.
    QList<qint64> hungPids(const TurnRecorder& turn, Wait wait = Wait::ForFirstLine) const;
    // Whether the fake and its grandchild are both gone within 2.5 s.
    static bool endsWithItsGrandchild(const QList<qint64>& pids);

    // A finished discovery that found no program, with the working folder set
    // to the fakes, where a backend that ran its program by name would find one.
    static std::unique_ptr<CLIDiscovery> discoveryFindingNothing();

private:
    QTemporaryDir m_dir;
    QString m_log;
    QString m_pids;
    std::unique_ptr<CLIDiscovery> m_discovery;
};
