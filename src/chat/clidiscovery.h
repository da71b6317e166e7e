#pragma once

#include "chat/cliavailability.h"
#include "models/agentplatform.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>

// Finds the agents' command-line programs once, off the calling thread, and
// keeps the result for the life of the object (the application makes one).
// Only absolute paths of executable files are ever reported.
class CLIDiscovery final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QStringList candidateFolders; // tried in order, before the search path
        QStringList searchPath; // the PATH folders; relative entries are skipped
        std::chrono::milliseconds probeTimeout { 5000 };
    };
    using Results = QHash<AgentPlatform, CLIAvailability>;

    // The usual install folders of the programs on this system, then $PATH.
    static Options systemOptions();
    static QString executableName(AgentPlatform platform);

    explicit CLIDiscovery(QObject* parent = nullptr);
    CLIDiscovery(Options options, QObject* parent);

    // Starts the search on a worker thread; later calls do nothing.
    void discover();
    // Searches again and replaces the stored result when done (finished()
    // is emitted again); does nothing while a search runs.
    void rediscover();
    bool isFinished() const { return m_finished; }
    bool isRunning() const { return m_running; }
    // Empty until finished.
    Results results() const { return m_results; }
    // The platform's entry, or one without a path while none is known.
    CLIAvailability availability(AgentPlatform platform) const;

    // The blocking steps, for worker threads.
    static Results discoverBlocking(const Options& options);
    static std::optional<QString> findExecutable(const QString& name, const Options& options);
    // Runs "<path> --version" with stdin on /dev/null; false when it fails,
    // exits non-zero or outlasts the timeout.
    static bool probeVersion(const QString& path, std::chrono::milliseconds timeout);

Q_SIGNALS:
    void finished();

private:
    Options m_options;
    Results m_results;
    void run();

    bool m_started = false;
    bool m_running = false;
    bool m_finished = false;
};
