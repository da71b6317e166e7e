#pragma once

#include <QList>
#include <QString>

#include <optional>

// Whether other programs' processes are running. Both checks block the
// calling thread briefly and never fail: any problem answers false.
namespace ProcessLiveness {

// True when a process with this id exists, has not ended (a zombie has) and
// may be signalled by us (signal 0). Only ids from 2 to 2^31−1 are tested: 0 and negative ids address
// process groups or every process, larger ones do not fit a pid_t, and 1 is
// init, never an agent.
bool isAlive(qint64 pid);

// isAlive() for any process but this one.
bool isOtherProcessAlive(qint64 pid);

// When the process started, in clock ticks after boot (field 22 of
// /proc/<pid>/stat); nothing when it is gone or the file cannot be read.
std::optional<quint64> startTime(qint64 pid);

// The running processes of process group `group` (from /proc), the leader
// included; those that ended and wait to be reaped are left out.
QList<qint64> processesInGroup(qint64 group);

// True when at least one process's full command line matches `pattern`, an
// extended regular expression as `pgrep -f` reads it. A pgrep that has not
// answered within a minute counts as no match.
bool anyProcessMatching(const QString& pattern);
// The same among this user's processes only.
bool anyOwnProcessMatching(const QString& pattern);

} // namespace ProcessLiveness
