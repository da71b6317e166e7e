#include "ui/chat/workspace/capturepreviewcache.h"

#include <QFileInfo>
#include <QImageReader>

CapturePreviewCache::CapturePreviewCache(qsizetype byteBudget)
    : m_cache(byteBudget)
{
}

QImage CapturePreviewCache::preview(const QString& path, const QSize& bound)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_cache.remove(path);
        return {};
    }
    const QDateTime modified = info.lastModified();
    if (const Entry* entry = m_cache.object(path); entry && entry->modified == modified && entry->bound == bound)
        return entry->image;

    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        m_cache.remove(path);
        return {};
    }
    // An image larger than the whole budget is shown but not kept.
    m_cache.insert(path, new Entry { modified, bound, image }, qMax<qsizetype>(1, image.sizeInBytes()));
    return image;
}
