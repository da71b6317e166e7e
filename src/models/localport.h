#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One listening TCP socket of one of the user's processes.
struct LocalPort {
    qint64 port = 0;
    qint32 pid = 0;
    // The process's command name; empty when none could be read.
    QString command;
    // The local address: "*" for every address, "127.0.0.1", "[::1]", …
    QString address;
    std::optional<QString> cwd;

    // "<pid>-<port>".
    QString id() const;
    // http://localhost:<port>
    QUrl localURL() const;
    bool isLocalOnly() const;
    // A friendly service name ("Redis", "Node.js", …), the command otherwise.
    QString displayCommand() const;
    // A label from the working folder ("shop", "shop / server").
    QString projectName() const;
    bool isLikelyDevelopment() const;

    friend bool operator==(const LocalPort&, const LocalPort&) = default;
};

size_t qHash(const LocalPort& port, size_t seed = 0) noexcept;

// The listeners of one scan; on failure no ports and a message for the user.
struct LocalPortScan {
    QList<LocalPort> ports;
    std::optional<QString> error;
    // Every port that any process listens on, on any address and of any user,
    // ascending and once each: a port listed here is not free.
    QList<qint64> occupiedPorts {};

    friend bool operator==(const LocalPortScan&, const LocalPortScan&) = default;
};

namespace LocalPorts {
// The host name that always denotes this machine.
inline constexpr QLatin1String loopbackHostName { "localhost" };
} // namespace LocalPorts
