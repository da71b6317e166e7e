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

QString shown(QStringList notes)
{
    constexpr qsizetype lines = 6;
    constexpr qsizetype lineChars = 300;
    if (notes.size() > lines) {
        const qsizetype more = notes.size() - lines + 1;
        notes.resize(lines - 1);
        notes << QStringLiteral("and %1 more").arg(more);
    }
    for (QString& note : notes) {
        if (note.size() > lineChars)
            note = note.left(lineChars / 2) + QStringLiteral(" \u2026 ") + note.right(lineChars / 2 - 10);
    }
    return notes.join(u'\n');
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
