#include "models/usagenotes.h"

namespace UsageNotes {

std::optional<QString> unpriced(const UsageSlice& slice)
{
    const QStringList models = slice.unpricedModels();
    if (models.isEmpty())
        return std::nullopt;
    return QStringLiteral("no price for ") + models.join(QStringLiteral(", "));
}

QString cutFile(const QString& path)
{
    return path + QStringLiteral(" decompresses past ") + QString::number(compressedLogLimit >> 20)
        + QStringLiteral(" MiB; the rest of it was skipped");
}

QStringList all(const UsageSlice& slice)
{
    QStringList notes;
    if (const std::optional<QString> models = unpriced(slice))
        notes << *models;
    if (!slice.homeNote.isEmpty())
        notes << slice.homeNote;
    for (const QString& path : slice.cutFiles)
        notes << cutFile(path);
    return notes;
}

QStringList all(const AgentSnapshot& snapshot)
{
    QStringList notes;
    for (const UsageSlice& slice : snapshot.usage) {
        for (const QString& note : all(slice))
            notes << AgentPlatforms::displayName(slice.platform) + QStringLiteral(": ") + note;
    }
    return notes;
}

} // namespace UsageNotes
