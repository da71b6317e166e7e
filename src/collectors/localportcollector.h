#pragma once

#include "models/localport.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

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

// Finds the user's listening TCP sockets with lsof and stops their
// processes. Stateless; every call blocks until lsof has exited, so callers
// run it off the main thread.
namespace LocalPortCollector {

LocalPortScan collect();

// Whether the same process still listens on that port under the same
// command name.
bool isStillListening(const LocalPort& port);

// Re-checks the listener, then sends SIGTERM to its process only.
std::optional<LocalPortError> stopListener(const LocalPort& port);

// Parsers of lsof's field output (-F), exposed for the tests.
std::optional<qint32> parsePid(QStringView value);
QList<LocalPort> parseListeners(const QString& output);
// "host:port" → (address, port); nothing without a port from 1 to 65535.
std::optional<std::pair<QString, qint64>> parseSocketName(const QString& value);
QHash<qint32, QString> parseWorkingDirectories(const QString& output);

} // namespace LocalPortCollector
