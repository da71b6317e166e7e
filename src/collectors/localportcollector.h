#pragma once

#include "models/localport.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <csignal>

#include <optional>

// Why a listener's process was not stopped.
struct LocalPortError {
    enum class Kind { TerminationFailed, ListenerChanged };
    Kind kind = Kind::ListenerChanged;
    // The system error number of a failed termination.
    int code = 0;

    static LocalPortError terminationFailed(int code) { return { Kind::TerminationFailed, code }; }
    static LocalPortError listenerChanged() { return { Kind::ListenerChanged, 0 }; }
    QString description() const;

    friend bool operator==(const LocalPortError&, const LocalPortError&) = default;
};

// Finds the user's listening TCP sockets and stops their processes. It reads
// the kernel's tables directly: the listening sockets from its socket
// diagnostics (or /proc/net/tcp and tcp6), their owners by the socket inodes
// in /proc/<pid>/fd of the user's own processes. Stateless and blocking (a scan takes milliseconds); callers run
// it off the main thread.
namespace LocalPortCollector {

LocalPortScan collect();

// Whether the same process still listens on that port under the same
// command name.
bool isStillListening(const LocalPort& port);

// Re-checks the listener, then sends `signal` (SIGTERM unless told) to its process only.
std::optional<LocalPortError> stopListener(const LocalPort& port, int signal = SIGTERM);

// One listening socket of a /proc/net/tcp or tcp6 table.
struct TableListener {
    quint64 inode = 0;
    // "*" for every address, "127.0.0.1", "[::1]", …
    QString address;
    qint64 port = 0;

    friend bool operator==(const TableListener&, const TableListener&) = default;
};

// The listening sockets of one table; lines of other states and malformed
// lines are skipped.
QList<TableListener> parseTcpTable(QByteArrayView table, bool ipv6);

// The listening TCP sockets of this network namespace, both families, as the
// kernel's socket diagnostics (netlink) report them: what the two tables in
// /proc/net list, at the cost of the listeners alone. Nothing when the kernel
// does not answer.
std::optional<QList<TableListener>> socketDiagListeners();

} // namespace LocalPortCollector
