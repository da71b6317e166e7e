#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of the usage upload: one model's tokens of one platform on one
// local calendar day.
struct SyncUsageDayRow {
    QString day; // "yyyy-MM-dd", local calendar
    QString platform; // AgentPlatform raw value
    QString model;
    qint64 input = 0;
    qint64 output = 0;
    qint64 cacheRead = 0;
    qint64 cacheWrite = 0;
    qint64 reasoning = 0;
    qint64 billable = 0;
    std::optional<QString> fidelity; // UsageFidelity raw value

    // The wire form; "fidelity" is left out when absent.
    QJsonObject toJson() const;

    friend bool operator==(const SyncUsageDayRow&, const SyncUsageDayRow&) = default;
};
