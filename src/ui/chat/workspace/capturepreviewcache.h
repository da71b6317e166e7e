#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

// Previews of capture files, decoded at the size they are shown rather than
// the capture's, and kept within a byte budget: the least recently shown go
// first. A file changed on disk is decoded again.
class CapturePreviewCache final {
public:
    static constexpr qsizetype defaultBudget = 32 * 1024 * 1024;

    explicit CapturePreviewCache(qsizetype byteBudget = defaultBudget);

    // The picture scaled to fit `bound` (never enlarged); null when the file
    // is gone or is no image.
    QImage preview(const QString& path, const QSize& bound);

    qsizetype bytes() const { return m_cache.totalCost(); }
    qsizetype count() const { return m_cache.count(); }

private:
    struct Entry {
        QDateTime modified;
        QSize bound;
        QImage image;
    };
    QCache<QString, Entry> m_cache;
};
