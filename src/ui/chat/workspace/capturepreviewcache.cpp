/*
 * Decodes image files to preview size and keeps the results by path, each with the file's write
 * time and the bound it was made for. Both preview and load ask fresh first, then go through
 * decode and keep; they differ in that load runs decode on a worker thread. The cache is touched
 * only by fresh and keep and the two counters, which is what leaves the worker clear of shared
 * state.
 */
#include "ui/chat/workspace/capturepreviewcache.h"

#include "chat/files/workspacefilesystem.h"

#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent>

CapturePreviewCache::CapturePreviewCache(qsizetype byteBudget)
    : m_cache(byteBudget)
{
}

namespace {

// When the regular file `path` (its raw name) was last written; none when it is not one.
QDateTime modifiedAt(const QString& path)
{
    if (WorkspaceFileSystem::kindOf(path) != WorkspaceFileSystem::ItemKind::RegularFile)
        return {};
    const WorkspaceFileSystem::FileStamp stamp = WorkspaceFileSystem::stamp(path);
    // Nanoseconds are cut to whole milliseconds, so 1,500,000 ns becomes 1 ms.
    return stamp.exists ? QDateTime::fromMSecsSinceEpoch(stamp.modifiedNs / 1000000) : QDateTime();
}

} // namespace

CapturePreviewCache::Decoded CapturePreviewCache::decode(const QString& path, const QSize& bound)
{
    // Read before the file is opened: if the file is written during the decode, the entry carries
    // the older time and the next lookup decodes again.
    const QDateTime modified = modifiedAt(path);
    QFile file;
    if (modified.isNull() || !WorkspaceFileSystem::openForReading(file, path))
        return {};
    QImageReader reader(&file);
    const QSize size = reader.size();
    // A 3000 by 2000 picture in a 300 by 300 bound is read at 300 by 200. If the size cannot be
    // told in advance, the picture is read unscaled.
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    return { modified, reader.read() };
}

const CapturePreviewCache::Entry* CapturePreviewCache::fresh(
    const QString& path, const QSize& bound, QDateTime* modified)
{
    *modified = modifiedAt(path);
    if (modified->isNull()) {
        m_cache.remove(path);
        return nullptr;
    }
    const Entry* entry = m_cache.object(path);
    // There is one entry for each path, so asking for another bound misses and its result replaces
    // the earlier one.
    return entry && entry->modified == *modified && entry->bound == bound ? entry : nullptr;
}

QImage CapturePreviewCache::keep(const QString& path, const QSize& bound, const Decoded& decoded)
{
    if (decoded.image.isNull()) {
        m_cache.remove(path);
        return {};
    }
    // An image larger than the whole budget is shown but not kept.
    m_cache.insert(
        path, new Entry { decoded.modified, bound, decoded.image }, qMax<qsizetype>(1, decoded.image.sizeInBytes()));
    // Returned from the decoded value, not the entry: the cache owns the entry and deletes it
    // during insert when its cost exceeds the budget.
    return decoded.image;
}

QImage CapturePreviewCache::preview(const QString& path, const QSize& bound)
{
    QDateTime modified;
    if (const Entry* entry = fresh(path, bound, &modified))
        return entry->image;
    if (modified.isNull())
        return {};
    return keep(path, bound, decode(path, bound));
}

void CapturePreviewCache::load(
    const QString& path, const QSize& bound, QObject* context, std::function<void(const QImage&)> done)
{
    QDateTime modified;
    if (const Entry* entry = fresh(path, bound, &modified))
        return done(entry->image);
    if (modified.isNull())
        return done({});
    // Being a child of context, the watcher dies with it, and done is then never called. The
    // callback also uses this cache, which must outlive the context or the pending load.
    auto* watcher = new QFutureWatcher<Decoded>(context);
    QObject::connect(watcher, &QFutureWatcher<Decoded>::finished, context, [this, watcher, path, bound, done] {
        watcher->deleteLater();
        done(keep(path, bound, watcher->result()));
    });
    // Set after the connection is made, so the finished signal cannot be missed. The task captures
    // copies and calls a static function, so it needs nothing from this object.
    watcher->setFuture(QtConcurrent::run([path, bound] { return decode(path, bound); }));
}
