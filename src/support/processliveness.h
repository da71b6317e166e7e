#pragma once

#include <QString>

// Whether other programs' processes are running. Both checks block the
// calling thread briefly and never fail: any problem answers false.
namespace ProcessLiveness {

// True when a process with this id exists and may be signalled by us (signal
// 0). Only ids from 2 to 2^31−1 are tested: 0 and negative ids address
// process groups or every process, larger ones do not fit a pid_t, and 1 is
// init, never an agent.
bool isAlive(qint64 pid);

// isAlive() for any process but this one.
bool isOtherProcessAlive(qint64 pid);

// True when at least one process's full command line matches `pattern`, an
// extended regular expression as `pgrep -f` reads it. A pgrep that has not
// answered within a minute counts as no match.
bool anyProcessMatching(const QString& pattern);

} // namespace ProcessLiveness
