#include "ui/chat/workspace/capturepreviewcache.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent>

CapturePreviewCache::CapturePreviewCache(qsizetype byteBudget)
    : m_cache(byteBudget)
{
}

CapturePreviewCache::Decoded CapturePreviewCache::decode(const QString& path, const QSize& bound)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    return { info.lastModified(), reader.read() };
}

const CapturePreviewCache::Entry* CapturePreviewCache::fresh(
    const QString& path, const QSize& bound, QDateTime* modified)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_cache.remove(path);
        return nullptr;
    }
    *modified = info.lastModified();
    const Entry* entry = m_cache.object(path);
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
    auto* watcher = new QFutureWatcher<Decoded>(context);
    QObject::connect(watcher, &QFutureWatcher<Decoded>::finished, context, [this, watcher, path, bound, done] {
        watcher->deleteLater();
        done(keep(path, bound, watcher->result()));
    });
    watcher->setFuture(QtConcurrent::run([path, bound] { return decode(path, bound); }));
}
