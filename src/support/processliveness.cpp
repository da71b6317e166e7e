#include "processliveness.h"

#include "support/childprocess.h"
#include "support/environment.h"

#include <QFile>

#include <csignal>
#include <limits>

#include <unistd.h>

namespace ProcessLiveness {

namespace {

    // A process that has ended but that its parent has not yet waited for
    // (a zombie) still answers signal 0.
    bool hasEnded(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray stat = file.read(4096);
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || close + 2 >= stat.size())
            return false;
        const char state = stat.at(close + 2);
        return state == 'Z' || state == 'X';
    }

} // namespace

bool isAlive(qint64 pid)
{
    if (pid <= 1 || pid > std::numeric_limits<qint32>::max())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 && !hasEnded(pid);
}

bool isOtherProcessAlive(qint64 pid) { return pid != qint64(::getpid()) && isAlive(pid); }

std::optional<quint64> startTime(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<qint32>::max())
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    // The name in parentheses may hold spaces and parentheses itself; the
    // fields after it start with field 3.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr qsizetype startField = 22 - 3;
    if (fields.size() <= startField)
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(startField).toULongLong(&ok);
    return ok ? std::optional(ticks) : std::nullopt;
}

namespace {

    bool pgrep(const QStringList& arguments)
    {
        ChildProcess::Spec spec;
        spec.program = Environment::tool(QStringLiteral("pgrep"), QStringLiteral("/usr/bin/pgrep"));
        spec.arguments = arguments;
        const auto status = ChildProcess::runToEnd(spec, std::chrono::seconds(60));
        return status && status->succeeded();
    }

} // namespace

bool anyProcessMatching(const QString& pattern) { return pgrep({ QStringLiteral("-f"), pattern }); }

bool anyOwnProcessMatching(const QString& pattern)
{
    return pgrep({ QStringLiteral("-u"), QString::number(::geteuid()), QStringLiteral("-f"), pattern });
}

} // namespace ProcessLiveness
