#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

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
    // The same, decoded on a worker thread: `done` runs on `context`'s
    // thread, at once when the preview is kept and still fresh. Only the
    // main thread touches the cache.
    void load(const QString& path, const QSize& bound, QObject* context, std::function<void(const QImage&)> done);

    qsizetype bytes() const { return m_cache.totalCost(); }
    qsizetype count() const { return m_cache.count(); }

private:
    struct Entry {
        QDateTime modified;
        QSize bound;
        QImage image;
    };
    struct Decoded {
        QDateTime modified;
        QImage image;
    };
    static Decoded decode(const QString& path, const QSize& bound);
    const Entry* fresh(const QString& path, const QSize& bound, QDateTime* modified);
    QImage keep(const QString& path, const QSize& bound, const Decoded& decoded);

    QCache<QString, Entry> m_cache;
};
