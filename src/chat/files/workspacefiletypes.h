#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

// One item of a directory listing or of the search results; its identity is `url`.
struct WorkspaceFileEntry {
    QUrl url;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modifiedAt;

    const QUrl& id() const { return url; }
    QString name() const { return url.fileName(); }
    friend bool operator==(const WorkspaceFileEntry&, const WorkspaceFileEntry&) = default;
};

// One visible row of the explorer.
struct WorkspaceTreeRow {
    WorkspaceFileEntry entry;
    int depth = 0;

    const QUrl& id() const { return entry.url; }
    friend bool operator==(const WorkspaceTreeRow&, const WorkspaceTreeRow&) = default;
};

// One editor tab as the tab bar sees it.
struct WorkspaceEditorTab {
    QUrl url;
    bool isDirty = false;
    bool isSaving = false; // its bytes are on their way to the disk

    const QUrl& id() const { return url; }
    friend bool operator==(const WorkspaceEditorTab&, const WorkspaceEditorTab&) = default;
};

// How the editor shows the selected file.
enum class WorkspaceEditorMode { Source, Preview };

namespace WorkspaceEditorModes {
QString rawValue(WorkspaceEditorMode mode); // "Source", "Preview"
std::optional<WorkspaceEditorMode> fromRawValue(const QString& raw); // exact, case-sensitive
} // namespace WorkspaceEditorModes

// The caret position the editor reports, counted from 1.
struct WorkspaceEditorPosition {
    int line = 1;
    int column = 1;
    friend bool operator==(const WorkspaceEditorPosition&, const WorkspaceEditorPosition&) = default;
};

size_t qHash(const WorkspaceFileEntry& entry, size_t seed = 0);
size_t qHash(const WorkspaceTreeRow& row, size_t seed = 0);
size_t qHash(const WorkspaceEditorTab& tab, size_t seed = 0);
