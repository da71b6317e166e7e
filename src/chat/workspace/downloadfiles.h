#pragma once

#include "support/result.h"

#include <QString>

// Where a page's download goes: a name the page suggested, made safe, and a
// file in the downloads folder that no other file had.
namespace DownloadFiles {

// The last component of `suggested`, without control characters, leading
// dots or separators, at most 255 bytes on disk, cut between characters (its
// extension kept); "download" when nothing is left.
QString safeName(const QString& suggested);

// Moves `source` into `folder` as `name` (made safe), or as "name (2).ext",
// "name (3).ext"… when taken; an existing file or link is never replaced and
// nothing lands outside the folder. Returns the new path.
Result<QString> moveInto(const QString& source, const QString& folder, const QString& name);

} // namespace DownloadFiles
