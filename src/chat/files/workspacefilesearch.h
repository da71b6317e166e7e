#pragma once

#include "chat/files/workspacefiletypes.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The fuzzy match of a query against the paths of a project's files.
namespace WorkspaceFileSearch {

inline constexpr int maximumWalkedItems = 50000;
inline constexpr int maximumResults = 250;

// The score of `candidate` (a path relative to the root, "/" between folders)
// for `query`, or nothing when some term of the query matches neither as a
// piece of the path nor as a subsequence of it. An empty query scores 0.
std::optional<int> score(const QString& query, const QString& candidate);

struct Request {
    QString rootPath; // standardized
    QString query; // trimmed
    bool includeHidden = false;
    QSet<QString> ignoredDirectories;
};

// Walks the project (at most maximumWalkedItems items, ignored folders and,
// unless asked, hidden items skipped) and returns the best files, best first.
// `cancelled` is polled before every item: a cancelled walk returns nothing.
// `progress`, when given, receives the best files found so far now and then.
QList<WorkspaceFileEntry> searchFiles(const Request& request, const std::atomic_bool& cancelled,
    const std::function<void(const QList<WorkspaceFileEntry>&)>& progress = {});

} // namespace WorkspaceFileSearch
