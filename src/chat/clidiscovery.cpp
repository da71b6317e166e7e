/*
 * Looks for each agent's program in a list of folders and runs the one found to see whether it
 * starts. discover() and rediscover() both go through run(), which does the blocking work on a
 * worker thread and stores the results on the main thread, so the members need no lock. Until then
 * availability() answers with an entry without a path.
 */
#include "chat/clidiscovery.h"
#include "support/futurehandoff.h"

#include "platform/paths.h"
#include "support/childprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

CLIDiscovery::Options CLIDiscovery::systemOptions()
{
    const QString home = Paths::home();
    Options options;
    // The order matters: the first folder holding the program wins, even if $PATH would lead to
    // another copy.
    options.candidateFolders = {
        QStringLiteral("/usr/local/bin"),
        // Homebrew on Linux: the shared prefix, then a prefix in the home folder.
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
        home + QStringLiteral("/.linuxbrew/bin"),
        home + QStringLiteral("/.local/bin"),
        home + QStringLiteral("/.npm-global/bin"),
        home + QStringLiteral("/.bun/bin"),
        QStringLiteral("/usr/bin"),
    };
    // An empty entry in PATH traditionally means the current folder; it is dropped here.
    options.searchPath = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return options;
}

QString CLIDiscovery::executableName(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return QStringLiteral("claude");
    case AgentPlatform::Cursor:
        return QStringLiteral("agent");
    case AgentPlatform::Zevev:
        return QStringLiteral("zevev");
    }
    return {};
}

CLIDiscovery::CLIDiscovery(QObject* parent)
    : CLIDiscovery(systemOptions(), parent)
{
}

CLIDiscovery::CLIDiscovery(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

void CLIDiscovery::discover()
{
    if (m_started)
        return;
    m_started = true;
    run();
}

void CLIDiscovery::rediscover()
{
    if (m_running)
        return;
    // Also set here, so that a discover() after this one does not start a second search.
    m_started = true;
    run();
}

void CLIDiscovery::run()
{
    m_running = true;
    // The worker gets its own copy of the options and never touches this object.
    handOffToMainThread(QtConcurrent::run([options = m_options] { return discoverBlocking(options); }), this,
        [this](const Results& results) {
            m_results = results;
            m_running = false;
            m_finished = true;
            // Emitted last, when the results and flags are in place: a slot may read them or call
            // rediscover() at once.
            Q_EMIT finished();
        });
}

CLIAvailability CLIDiscovery::availability(AgentPlatform platform) const
{
    const auto it = m_results.constFind(platform);
    if (it != m_results.cend())
        return *it;
    return { platform, executableName(platform), std::nullopt, false };
}

CLIDiscovery::Results CLIDiscovery::discoverBlocking(const Options& options)
{
    Results results;
    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        CLIAvailability entry { platform, executableName(platform), std::nullopt, false };
        entry.path = findExecutable(entry.executableName, options);
        // Programs are probed one after another, so with the default timeout two that hang hold
        // the worker for about 10 seconds.
        if (entry.path)
            entry.authed = probeVersion(*entry.path, options.probeTimeout);
        // A program that was not found is entered too, without a path.
        results.insert(platform, entry);
    }
    return results;
}

std::optional<QString> CLIDiscovery::findExecutable(const QString& name, const Options& options)
{
    for (const QStringList& folders : { options.candidateFolders, options.searchPath }) {
        for (const QString& folder : folders) {
            // A relative PATH entry would name a program in whatever folder is current.
            if (!QDir::isAbsolutePath(folder))
                continue;
            const QString candidate = QDir::cleanPath(folder + QLatin1Char('/') + name);
            const QFileInfo info(candidate);
            // Folders usually carry the execute bit as well, so isFile() is needed to keep out a
            // folder of that name.
            if (info.isFile() && info.isExecutable())
                return candidate;
        }
    }
    return std::nullopt;
}

bool CLIDiscovery::probeVersion(const QString& path, std::chrono::milliseconds timeout)
{
    ChildProcess::Spec spec;
    spec.program = path;
    spec.arguments = { QStringLiteral("--version") };
    const auto status = ChildProcess::runToEnd(spec, timeout);
    // No status at all counts as a failure, as does a non-zero exit.
    return status && status->succeeded();
}
