#pragma once

#include "models/localport.h"

#include <QList>
#include <QString>

#include <optional>

// One project of the Ports page: the listeners that share a working folder
// (or, without one, a process), in port order. Ports from 49152 up are the
// system's ephemeral range: workers and inspectors that the card keeps
// behind a disclosure.
struct PortProjectGroup {
    static constexpr qint64 firstInternalPort = 49152;

    // The working folder, or "process:<pid>" when the listeners have none.
    QString id;
    // Never empty; ascending by port.
    QList<LocalPort> ports;

    // The group key of a listener.
    static QString keyOf(const LocalPort& port);

    // The first listener's folder with `home` shown as "~"; none for a process group.
    std::optional<QString> path(const QString& home) const;
    QList<LocalPort> primaryPorts() const;
    QList<LocalPort> internalPorts() const;
    // As many as primaryPorts() and internalPorts() hold, without making the lists.
    qsizetype primaryPortCount() const;
    qsizetype internalPortCount() const;
    // The listener the card's open button opens.
    std::optional<LocalPort> preferredOpenPort() const;
    bool hasDevelopmentPort() const;
    qint64 minimumPort() const;
    // The title of the card: the first listener's project name.
    QString title() const;
    // "1 process", "2 processes".
    QString processSummary() const;

    friend bool operator==(const PortProjectGroup&, const PortProjectGroup&) = default;
};
