#pragma once

#include "chat/git/gitrepositoryerror.h"
#include "support/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QThreadPool;

// What one git process wrote and how it ended.
struct GitCommandOutput {
    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = 0; // the exit status, or the signal number when a signal ended it
    // Standard output went past the request's limit: it holds the first bytes
    // only, git was ended there and exitCode tells nothing.
    bool truncated = false;

    // Decoded as UTF-8; every ill-formed sequence becomes U+FFFD.
    QString stdoutString() const { return QString::fromUtf8(standardOutput); }
    QString stderrString() const { return QString::fromUtf8(standardError); }
};

template <typename T> using GitResult = Result<T, GitRepositoryError>;
struct GitDone {
    QString warning {}; // what git warned about while it succeeded; empty when nothing
    QString report {}; // what git did, where a fixed notice cannot say it (the refs a push updated)
};
using GitStatus = GitResult<GitDone>;

// Shared by the runs of one owner: cancelling ends every git process group the
// owner still has running, and those of every control made under it. Reads
// and network commands end once they have written nothing for
// `networkTimeout` (a hook's own run does not count as silence).
class GitRunControl {
public:
    GitRunControl() = default;
    explicit GitRunControl(std::shared_ptr<const GitRunControl> parent)
        : m_parent(std::move(parent))
    {
        if (m_parent)
            m_networkTimeout.store(m_parent->networkTimeout());
    }
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load() || (m_parent && m_parent->isCancelled()); }
    std::chrono::milliseconds networkTimeout() const { return m_networkTimeout.load(); }
    void setNetworkTimeout(std::chrono::milliseconds timeout) { m_networkTimeout.store(timeout); }

private:
    std::shared_ptr<const GitRunControl> m_parent;
    std::atomic_bool m_cancelled { false };
    std::atomic<std::chrono::milliseconds> m_networkTimeout { std::chrono::seconds(120) };
};
using GitRunControlPtr = std::shared_ptr<GitRunControl>;

// Every git process of the app starts here. Runs block their thread until git
// has ended: call them off the main thread (pool() has room for the long ones).
namespace GitCommandRunner {

enum class Kind {
    // Reads only: takes no lock, writes no index (so starts no hook) and ends
    // after the idle time limit, as a hung read would never end. The agents
    // work in the same repository, and their own git must never find the
    // index locked by a look of the app.
    Query,
    Change,
    Network, // talks to a remote: non-interactive ssh and an idle time limit that a running hook holds off
};

struct Request {
    QStringList arguments;
    QString workingDirectory;
    Kind kind = Kind::Query;
    QList<QByteArray> paths {}; // after `arguments`, byte for byte (the names as git's -z output gave them)
    qsizetype outputLimit = -1; // the most standard output that is read; -1: all of it
    // Written to git's standard input, which then ends; absent: git reads
    // nothing there (/dev/null).
    std::optional<QByteArray> standardInput {};
    // Set for this git alone, on top of environmentFor().
    QHash<QString, QString> environment {};
};

// Runs git with exactly these arguments (no shell) and gives what it wrote.
// The run ends when git itself has exited: what is then in its pipes is read
// for a short moment more, but a job that a hook left running is neither
// waited for nor ended. A non-zero exit is an ordinary result; an error means
// git could not be started, was cancelled or ran out of time.
GitResult<GitCommandOutput> run(const QStringList& arguments, const QString& workingDirectory, Kind kind = Kind::Query,
    const GitRunControlPtr& control = {});
GitResult<GitCommandOutput> run(const Request& request, const GitRunControlPtr& control = {});

// Runs the requests at the same time and returns when all have ended, in the
// order given.
QList<GitResult<GitCommandOutput>> runAll(const QList<Request>& requests, const GitRunControlPtr& control = {});

// The environment git runs in for `request`: every Query gets the same
// read-only one in the C locale, whoever starts it; a command that may run the
// user's hooks keeps the user's locale, as their hooks see it beside plain git.
QHash<QString, QString> environmentFor(const Request& request, const GitRunControlPtr& control = {});

// The git executable: VANTREL_TOOL_GIT when set, otherwise /usr/bin/git.
QString executable();

// The threads on which the app waits for git.
QThreadPool* pool();

} // namespace GitCommandRunner
