/*
 * Converts editor modes to strings and back, and hashes entries, rows and tabs from fields their
 * equality also compares, so equal values hash alike.
 */
#include "chat/files/workspacefiletypes.h"

#include <QHashFunctions>

namespace WorkspaceEditorModes {

QString rawValue(WorkspaceEditorMode mode)
{
    return mode == WorkspaceEditorMode::Preview ? QStringLiteral("Preview") : QStringLiteral("Source");
}

std::optional<WorkspaceEditorMode> fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("Source"))
        return WorkspaceEditorMode::Source;
    if (raw == QLatin1String("Preview"))
        return WorkspaceEditorMode::Preview;
    return std::nullopt;
}

} // namespace WorkspaceEditorModes

size_t qHash(const WorkspaceFileEntry& entry, size_t seed)
{
    seed = qHashMulti(seed, entry.url, entry.isDirectory, entry.isSymbolicLink);
    // Presence is hashed beside the value, so an unknown size and a size of 0 give different
    // input.
    seed = qHashMulti(seed, entry.size.has_value(), entry.size.value_or(0));
    return qHashMulti(seed, entry.modifiedAt.has_value(), entry.modifiedAt.value_or(QDateTime()));
}

size_t qHash(const WorkspaceTreeRow& row, size_t seed) { return qHashMulti(seed, row.entry, row.depth); }

// Tabs that differ only in isSaving share a hash yet still compare unequal.
size_t qHash(const WorkspaceEditorTab& tab, size_t seed) { return qHashMulti(seed, tab.url, tab.isDirty); }
