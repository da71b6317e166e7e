/*
 * Holds the sums, the cost and the stored form of one platform's usage. Totals, the sorted list
 * and the cost all start from byModel, counting tokens by the platform's own billable rule;
 * hourlyByModel supplies the day whose prices apply. Cost has two sources: Cursor's comes from the
 * amounts its account reported, the others' from TokenCost, and either is given whole or not at
 * all. toJson() and fromJson() mirror each other and must change together, with the notes about
 * files as optional keys.
 */
#include "models/usageslice.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"
#include "models/tokencost.h"

#include <QJsonArray>

#include <algorithm>

qint64 UsageSlice::billableTotal() const
{
    qint64 total = 0;
    // Adds with saturation, so that huge counters from a log stop at the limit and do not wrap
    // around to a negative total.
    for (const TokenBucket& bucket : byModel)
        total = TokenBucket::saturatingAdd(total, bucket.billableTotal(platform));
    return total;
}

QList<ModelUsage> UsageSlice::modelsSorted() const
{
    QList<ModelUsage> models;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        // Models without billable tokens are dropped, and so are names that begin with "<". Those
        // names still count in billableTotal(), so the listed models can add up to less than the
        // total.
        if (it.value().billableTotal(platform) > 0 && !it.key().startsWith(u'<'))
            models.append(ModelUsage { it.key(), it.value() });
    }
    // The sort is stable, so models with equal totals keep the order byModel gives them and do not
    // swap places between refreshes.
    std::stable_sort(models.begin(), models.end(), [this](const ModelUsage& a, const ModelUsage& b) {
        return a.tokens.billableTotal(platform) > b.tokens.billableTotal(platform);
    });
    return models;
}

std::optional<double> UsageSlice::estimatedRawCostUSD() const
{
    // Unlike modelsSorted(), names beginning with "<" are priced here.
    QList<ModelUsage> priced;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        if (it.value().billableTotal(platform) > 0)
            priced.append(ModelUsage { it.key(), it.value() });
    }
    // No billable tokens means no estimate, which callers can tell from a real cost of zero.
    if (priced.isEmpty())
        return std::nullopt;

    double total = 0;
    if (platform == AgentPlatform::Cursor) {
        // A partial sum would pass for the full cost, so an incomplete report gives no value.
        if (!reportedRawCostIsComplete)
            return std::nullopt;
        for (const double cost : reportedRawCostUSDByModel)
            total += cost;
        return total;
    }
    for (const ModelUsage& usage : priced) {
        const std::optional<double> cost
            = TokenCost::estimatedCostUSD(platform, usage.model, usage.tokens, pricingDay());
        // One model without a price withdraws the whole estimate, even if the others have theirs.
        // unpricedModels() applies the same test and names the models responsible.
        if (!cost)
            return std::nullopt;
        total += *cost;
    }
    return total;
}

QStringList UsageSlice::unpricedModels() const
{
    QStringList names;
    // Cursor's cost does not come from the price table, so a model missing there is not a gap in
    // its figure.
    if (platform == AgentPlatform::Cursor)
        return names;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        if (it.value().billableTotal(platform) > 0
            && !TokenCost::estimatedCostUSD(platform, it.key(), it.value(), pricingDay()))
            names.append(it.key());
    }
    return names;
}

QDate UsageSlice::pricingDay() const
{
    // The earliest hour of the first model that has any hours stands for the whole slice, as a
    // local calendar date. This relies on a slice covering a single day. Without hours the invalid
    // date makes TokenCost use today's price.
    for (const QMap<QDateTime, TokenBucket>& hours : hourlyByModel) {
        if (!hours.isEmpty())
            return hours.firstKey().toLocalTime().date();
    }
    return {};
}

QJsonObject UsageSlice::toJson() const
{
    QJsonObject models;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it)
        models.insert(it.key(), it.value().toJson());

    QJsonObject hourly;
    for (auto it = hourlyByModel.cbegin(); it != hourlyByModel.cend(); ++it) {
        QJsonArray hours;
        for (auto hour = it.value().cbegin(); hour != it.value().cend(); ++hour)
            hours.append(QJsonArray { ModelJson::secondsFromDate(hour.key()), hour.value().toJson() });
        // Each hour is written as a [seconds, bucket] pair in a list, because a JSON object could
        // hold the time only as a text key.
        hourly.insert(it.key(), hours);
    }

    QJsonArray rows;
    for (const AgentSession& session : contextRows)
        rows.append(session.toJson());

    QJsonObject costs;
    for (auto it = reportedRawCostUSDByModel.cbegin(); it != reportedRawCostUSDByModel.cend(); ++it)
        costs.insert(it.key(), it.value());

    QJsonObject json {
        { QStringLiteral("platform"), AgentPlatforms::rawValue(platform) },
        { QStringLiteral("byModel"), models },
        { QStringLiteral("fidelity"), UsageFidelities::rawValue(fidelity) },
        { QStringLiteral("hourlyByModel"), hourly },
        { QStringLiteral("contextRows"), rows },
        { QStringLiteral("reportedRawCostUSDByModel"), costs },
        { QStringLiteral("reportedRawCostIsComplete"), reportedRawCostIsComplete },
    };
    // The file notes are written only when there are some. fromJson() treats a missing key as
    // empty, so both forms read back the same.
    if (!cutFiles.isEmpty())
        json.insert(QStringLiteral("cutFiles"), QJsonArray::fromStringList(cutFiles));
    if (!truncatedFiles.isEmpty())
        json.insert(QStringLiteral("truncatedFiles"), QJsonArray::fromStringList(truncatedFiles));
    if (!overDayBoundFiles.isEmpty())
        json.insert(QStringLiteral("overDayBoundFiles"), QJsonArray::fromStringList(overDayBoundFiles));
    if (!unreadableFiles.isEmpty()) {
        QJsonObject files;
        for (auto it = unreadableFiles.cbegin(); it != unreadableFiles.cend(); ++it)
            files.insert(it.key(), it.value());
        json.insert(QStringLiteral("unreadableFiles"), files);
    }
    const auto counts = [&json](const QString& key, const QMap<QString, qint64>& perFile) {
        if (perFile.isEmpty())
            return;
        QJsonObject files;
        for (auto it = perFile.cbegin(); it != perFile.cend(); ++it)
            files.insert(it.key(), double(it.value()));
        json.insert(key, files);
    };
    counts(QStringLiteral("skippedLines"), skippedLines);
    counts(QStringLiteral("overlongLines"), overlongLines);
    if (!homeNote.isEmpty())
        json.insert(QStringLiteral("homeNote"), homeNote);
    return json;
}

// Reads the main fields through the reader, which gathers what is wrong with them and decides the
// result in finish(). The optional notes at the end are read straight from the JSON instead, so a
// missing or misshapen one is passed over and does not fail the slice.
Result<UsageSlice> UsageSlice::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("UsageSlice"));
    UsageSlice slice;
    slice.platform
        = reader.enumeration(QStringLiteral("platform"), AgentPlatforms::fromRawValue, AgentPlatform::Claude);

    const QString byModelKey = QStringLiteral("byModel");
    const QJsonObject models = reader.object(byModelKey);
    for (auto it = models.begin(); it != models.end(); ++it)
        slice.byModel.insert(it.key(), reader.nested<TokenBucket>(it.value(), byModelKey));

    slice.fidelity
        = reader.enumeration(QStringLiteral("fidelity"), UsageFidelities::fromRawValue, UsageFidelity::Billable);

    const QString hourlyKey = QStringLiteral("hourlyByModel");
    const QJsonObject hourly = reader.object(hourlyKey);
    // A break inside the inner loop leaves only that model's pairs; the reader.ok() condition here
    // is what ends the walk over the models.
    for (auto it = hourly.begin(); it != hourly.end() && reader.ok(); ++it) {
        if (!it.value().isArray()) {
            reader.fail(hourlyKey, QStringLiteral("expected a list"));
            break;
        }
        QMap<QDateTime, TokenBucket> hours;
        for (const QJsonValue entry : it.value().toArray()) {
            const QJsonArray pair = entry.toArray();
            // The shape is checked before either element is used: a list of exactly two whose
            // first is a number. toArray() turns anything that is not a list into an empty one, so
            // the call above it is harmless.
            if (!entry.isArray() || pair.size() != 2 || !pair.at(0).isDouble()) {
                reader.fail(hourlyKey, QStringLiteral("expected [seconds, bucket] pairs"));
                break;
            }
            hours.insert(
                ModelJson::dateFromSeconds(pair.at(0).toDouble()), reader.nested<TokenBucket>(pair.at(1), hourlyKey));
        }
        slice.hourlyByModel.insert(it.key(), hours);
    }

    const QString rowsKey = QStringLiteral("contextRows");
    for (const QJsonValue row : reader.array(rowsKey))
        slice.contextRows.append(reader.nested<AgentSession>(row, rowsKey));

    const QString costsKey = QStringLiteral("reportedRawCostUSDByModel");
    const QJsonObject costs = reader.object(costsKey);
    for (auto it = costs.begin(); it != costs.end(); ++it)
        slice.reportedRawCostUSDByModel.insert(it.key(), reader.numberValue(it.value(), costsKey).value_or(0));

    slice.reportedRawCostIsComplete = reader.boolean(QStringLiteral("reportedRawCostIsComplete"));
    for (const QJsonValue path : json.value(QStringLiteral("cutFiles")).toArray()) {
        if (path.isString())
            slice.cutFiles.append(path.toString());
    }
    const auto paths = [&json](const QString& key) {
        QStringList list;
        for (const QJsonValue path : json.value(key).toArray()) {
            // Entries that are not text are skipped one by one, and the rest of the list is kept.
            if (path.isString())
                list.append(path.toString());
        }
        return list;
    };
    slice.truncatedFiles = paths(QStringLiteral("truncatedFiles"));
    slice.overDayBoundFiles = paths(QStringLiteral("overDayBoundFiles"));
    const QJsonObject unreadable = json.value(QStringLiteral("unreadableFiles")).toObject();
    // The path is the key, so a reason that is not text becomes an empty string and the file is
    // still listed.
    for (auto it = unreadable.begin(); it != unreadable.end(); ++it)
        slice.unreadableFiles.insert(it.key(), it.value().toString());
    const auto counts = [&json](const QString& key) {
        QMap<QString, qint64> perFile;
        const QJsonObject files = json.value(key).toObject();
        for (auto it = files.begin(); it != files.end(); ++it) {
            // Counts below 1 are dropped, since an entry stands for at least one line; a fraction
            // is cut off, so 2.7 reads as 2.
            if (it.value().isDouble() && it.value().toDouble() >= 1)
                perFile.insert(it.key(), qint64(it.value().toDouble()));
        }
        return perFile;
    };
    slice.skippedLines = counts(QStringLiteral("skippedLines"));
    slice.overlongLines = counts(QStringLiteral("overlongLines"));
    slice.homeNote = json.value(QStringLiteral("homeNote")).toString();
    return reader.finish(slice);
}

size_t qHash(const UsageSlice& slice, size_t seed) noexcept
{
    ModelHasher hasher(seed);
    hasher.add(slice.platform).add(slice.byModel).add(slice.fidelity);
    // The size goes in ahead of the entries, so the hash also reflects how many models the hourly
    // part holds.
    hasher.add(size_t(slice.hourlyByModel.size()));
    for (auto it = slice.hourlyByModel.cbegin(); it != slice.hourlyByModel.cend(); ++it)
        hasher.add(it.key()).add(it.value());
    hasher.add(slice.contextRows).add(slice.reportedRawCostUSDByModel).add(slice.reportedRawCostIsComplete);
    // Only the number of file notes is hashed, not their paths, reasons or counts, and homeNote is
    // left out. Equal slices still hash alike; slices that differ only in those details share a
    // hash, and comparing them has to tell them apart.
    hasher.add(size_t(slice.cutFiles.size())).add(size_t(slice.truncatedFiles.size()));
    hasher.add(size_t(slice.overDayBoundFiles.size())).add(size_t(slice.unreadableFiles.size()));
    hasher.add(size_t(slice.skippedLines.size())).add(size_t(slice.overlongLines.size()));
    return hasher.result();
}
