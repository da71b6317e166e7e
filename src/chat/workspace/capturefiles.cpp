/*
 * Gives each captured PNG a name built from a prefix and a moment, writes it without replacing an
 * existing file, and lists a folder's captures by age. Writing relies on create-new semantics
 * rather than a check beforehand, so a taken name surfaces as EEXIST and leads to the next
 * numbered name.
 */
#include "chat/workspace/capturefiles.h"

#include "chat/files/workspacefilesystem.h"
#include "support/checkedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace CaptureFiles {

// For example, prefix "Browser" at 2024-05-06 07:08:09.012 gives
// "Browser-2024-05-06-070809-012.png", and attempt 2 gives "Browser-2024-05-06-070809-012-2.png".
QString fileName(const QString& prefix, const QDateTime& at, int attempt)
{
    QString name = prefix + u'-' + at.toString(u"yyyy-MM-dd-HHmmss-zzz"_s);
    if (attempt > 1)
        name += u'-' + QString::number(attempt);
    return name + u".png"_s;
}

Result<QString> writeNew(const QString& folder, const QString& prefix, const QByteArray& png, const QDateTime& at)
{
    if (!QDir().mkpath(folder))
        return Result<QString>::failure(u"The folder %1 could not be created."_s.arg(folder));
    constexpr int maxAttempts = 1000;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const QString path = QDir(folder).filePath(fileName(prefix, at, attempt));
        const CheckedFile::Outcome written = CheckedFile::createNew(QFile::encodeName(path), png);
        // Tested ahead of the general failure below, since a taken name is a reason to try the
        // next number; other errors end the loop at once.
        if (written.error == EEXIST)
            continue;
        if (!written)
            return Result<QString>::failure(u"%1 could not be written: %2"_s.arg(path, written.reason()));
        return path;
    }
    return Result<QString>::failure(u"No free file name for the capture in %1."_s.arg(folder));
}

QList<QUrl> list(const QString& folder, int limit)
{
    // Read by raw name: a name that is not UTF-8 is a capture like any other.
    const Result<QList<WorkspaceFileEntry>> listed = WorkspaceFileSystem::contents(folder, false);
    if (!listed)
        return {};
    QList<WorkspaceFileEntry> entries;
    for (const WorkspaceFileEntry& entry : listed.value()) {
        if (!entry.isDirectory && QFileInfo(entry.name()).suffix().compare(u"png"_s, Qt::CaseInsensitive) == 0
            && WorkspaceFileSystem::kindOf(entry.url.toLocalFile()) == WorkspaceFileSystem::ItemKind::RegularFile)
            entries.append(entry);
    }
    // An entry without a modification time compares as an invalid date, which is older than every
    // valid one, so it sorts last; ties keep their listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const WorkspaceFileEntry& a, const WorkspaceFileEntry& b) {
        return a.modifiedAt.value_or(QDateTime()) > b.modifiedAt.value_or(QDateTime());
    });
    QList<QUrl> urls;
    for (const WorkspaceFileEntry& entry : std::as_const(entries)) {
        // Applied after sorting, so the limit drops the oldest captures.
        if (urls.size() >= limit)
            break;
        urls.append(entry.url);
    }
    return urls;
}

} // namespace CaptureFiles
