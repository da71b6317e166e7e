#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the usage readers need to know of one log file without reading it.
struct LogFileInfo {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedMs = 0; // modification time, milliseconds since 1970
};

namespace LogFiles {

// Regular files below `root`, at any depth, whose file name passes `accept`.
// Hidden entries are skipped and symbolic links to folders are not followed;
// a missing or unreadable folder gives nothing. Sorted by path, so that every
// scan meets the files in the same order.
QList<LogFileInfo> walk(const QString& root, const std::function<bool(const QString& fileName)>& accept);

std::optional<LogFileInfo> stat(const QString& path);

// The part after the last dot equals `extension` (a leading dot alone does not count).
bool hasExtension(QStringView fileName, QStringView extension);

} // namespace LogFiles
