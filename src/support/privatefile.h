#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Files only the user may read: a folder of mode 0700 holding files of mode
// 0600, each written atomically and given its mode before any byte is in it.
namespace PrivateFile {

// Creates `folder` with any missing parents and restricts it to its owner.
Status ensureFolder(const QString& folder);

// Replaces `path` with `bytes` in one step (a temporary file renamed over it),
// inside a private folder.
Status write(const QString& path, const QByteArray& bytes);

// Renames `path` to "<path>.<tag>-<yyyyMMdd-HHmmss>" (UTC), adding "-2", "-3",
// … when that name is taken, and answers the new path. Never replaces a file.
Result<QString> moveAside(const QString& path, const QString& tag, const QDateTime& now);

} // namespace PrivateFile
