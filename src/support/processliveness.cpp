#include "processliveness.h"

#include "platform/paths.h"

#include <QProcess>

#include <csignal>
#include <limits>

#include <unistd.h>

namespace ProcessLiveness {

bool isAlive(qint64 pid)
{
    if (pid <= 1 || pid > std::numeric_limits<qint32>::max())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

bool isOtherProcessAlive(qint64 pid) { return pid != qint64(::getpid()) && isAlive(pid); }

bool anyProcessMatching(const QString& pattern)
{
    QProcess pgrep;
    pgrep.setStandardInputFile(QProcess::nullDevice());
    pgrep.setStandardOutputFile(QProcess::nullDevice());
    pgrep.setStandardErrorFile(QProcess::nullDevice());
    pgrep.start(
        Paths::tool(QStringLiteral("pgrep"), QStringLiteral("/usr/bin/pgrep")), { QStringLiteral("-f"), pattern });
    if (!pgrep.waitForStarted())
        return false;
    if (!pgrep.waitForFinished(-1))
        return false;
    return pgrep.exitStatus() == QProcess::NormalExit && pgrep.exitCode() == 0;
}

} // namespace ProcessLiveness
