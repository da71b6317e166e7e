#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What a cache of a file's content is revalidated by: its modification time
// (nanoseconds since 1970) and its size in bytes. One stat call.
struct FileSignature {
    qint64 modifiedNs = 0;
    qint64 size = 0;

    // Nothing when the file cannot be stat'ed or is not a regular file.
    static std::optional<FileSignature> of(const QString& path);

    QDateTime modified() const { return QDateTime::fromMSecsSinceEpoch(modifiedNs / 1000000); }
    // Seconds from the modification time to `now`; negative for a time in the future.
    double ageSeconds(const QDateTime& now) const
    {
        return double(now.toMSecsSinceEpoch()) / 1000.0 - double(modifiedNs) / 1e9;
    }

    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};
