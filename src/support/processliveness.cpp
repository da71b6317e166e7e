#include "processliveness.h"

#include "support/childprocess.h"
#include "support/environment.h"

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
    ChildProcess::Spec spec;
    spec.program = Environment::tool(QStringLiteral("pgrep"), QStringLiteral("/usr/bin/pgrep"));
    spec.arguments = { QStringLiteral("-f"), pattern };
    const auto status = ChildProcess::runToEnd(spec, std::chrono::seconds(60));
    return status && status->succeeded();
}

} // namespace ProcessLiveness
