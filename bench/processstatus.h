#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A figure of /proc/self/status in KiB ("VmRSS:" resident, "VmHWM:" peak), or
// -1 when it cannot be read.
inline qint64 processStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Forgets the peak so far: VmHWM starts again from the resident set now.
inline void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg
// gives them, or "unknown".
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine().split(' ').mid(0, 3).join(' '));
}
