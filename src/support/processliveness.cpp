#include "processliveness.h"

#include "support/childprocess.h"
#include "support/environment.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <limits>

#include <dirent.h>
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

QList<qint64> processesInGroup(qint64 group)
{
    QList<qint64> members;
    if (group <= 1 || group > std::numeric_limits<qint32>::max())
        return members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    while (const dirent* entry = ::readdir(proc)) {
        const QByteArray pid(entry->d_name);
        if (pid.isEmpty() || !std::all_of(pid.cbegin(), pid.cend(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        QFile file(QString::fromLatin1("/proc/" + pid + "/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, so fields count from its last ')'.
        const QByteArray stat = file.read(4096);
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).trimmed().split(' ');
        // A process that has ended and waits to be reaped runs nothing.
        const bool ended = !fields.isEmpty() && (fields.at(0) == "Z" || fields.at(0) == "X");
        if (fields.size() >= 3 && fields.at(2).toLongLong() == group && !ended)
            members.append(pid.toLongLong());
    }
    ::closedir(proc);
    return members;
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
