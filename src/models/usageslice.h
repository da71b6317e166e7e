#pragma once

#include "models/agentplatform.h"
#include "models/agentsession.h"
#include "models/modelusage.h"
#include "models/tokenbucket.h"
#include "models/usagefidelity.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One platform's usage on one day; the platform is its identity.
struct UsageSlice {
    AgentPlatform platform = AgentPlatform::Claude;
    QMap<QString, TokenBucket> byModel;
    UsageFidelity fidelity = UsageFidelity::Billable;
    // Per model, the tokens per local clock hour (keyed by the hour's start).
    QMap<QString, QMap<QDateTime, TokenBucket>> hourlyByModel;
    QList<AgentSession> contextRows;
    QMap<QString, double> reportedRawCostUSDByModel;
    bool reportedRawCostIsComplete = false;
    // Compressed logs that decode past their bound (far past the ratio any
    // log compresses at): only what comes before it counts, the rest of each
    // was skipped.
    QStringList cutFiles;
    // Compressed logs that end inside their data or stop decoding part way:
    // what came before counts.
    QStringList truncatedFiles;
    // Compressed logs read in part because the floor they needed went to
    // the reading's earlier files.
    QStringList overDayBoundFiles;
    // Logs that could not be opened or read to their end, with the system's
    // reason; they count for what was read of them.
    QMap<QString, QString> unreadableFiles;
    // Per log, the lines of the day skipped because a counter was out of range.
    QMap<QString, qint64> skippedLines;
    // Per log, the lines holding usage left out for being longer than a
    // reader holds (64 MiB).
    QMap<QString, qint64> overlongLines;
    // Says which folder the agent's logs were read from when it does not
    // exist or a setting that moves it was passed over; empty otherwise.
    QString homeNote;

    bool operator==(const UsageSlice&) const = default;

    // Every model counts, whatever its name or the slice's fidelity.
    qint64 billableTotal() const;
    // Models with billable tokens whose name does not begin with "<", largest
    // first; equal counts keep the map's order.
    QList<ModelUsage> modelsSorted() const;
    // The day's raw cost at list prices (Cursor: as its account reported it).
    // All or nothing: absent when no model has billable tokens, when one of
    // them has no price, or when Cursor's reported costs are incomplete.
    std::optional<double> estimatedRawCostUSD() const;
    // The models with billable tokens that have no list price, which leave
    // a Claude or Zevev slice without an estimate; none for Cursor.
    QStringList unpricedModels() const;
    // The local day the slice's hours lie on, which prices are taken on;
    // invalid when it holds no hour (today's prices then).
    QDate pricingDay() const;

    // hourlyByModel is written as {model: [[hourStartSeconds, bucket], ...]}.
    QJsonObject toJson() const;
    static Result<UsageSlice> fromJson(const QJsonObject& json);
};

size_t qHash(const UsageSlice& slice, size_t seed = 0) noexcept;
