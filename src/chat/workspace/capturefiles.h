#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

// The PNG captures the Browser and Computer panes keep in their folders.
namespace CaptureFiles {

// "<prefix>-yyyy-MM-dd-HHmmss-zzz.png"; attempts after the first add "-2", "-3"…
QString fileName(const QString& prefix, const QDateTime& at, int attempt = 1);

// Writes the PNG into a new file of the folder (made when missing); an
// existing file is never replaced. Returns the new file's path.
Result<QString> writeNew(const QString& folder, const QString& prefix, const QByteArray& png, const QDateTime& at);

// The folder's visible .png files (any case), newest first by modification
// time, at most `limit` of them; an unreadable or missing folder lists none.
QList<QUrl> list(const QString& folder, int limit = 20);

} // namespace CaptureFiles
