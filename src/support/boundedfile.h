#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Reading other programs' files without letting their size decide how much
// memory we hold: whole documents up to a limit, a file's head or tail, and
// lines one at a time with over-long lines skipped.
namespace BoundedFile {

// The largest line or document any reader keeps in memory.
inline constexpr qint64 maxLineBytes = 64 * 1024 * 1024;

// The whole file; fails when it cannot be opened or read, or holds more than `maxBytes`.
Result<QByteArray> readWhole(const QString& path, qint64 maxBytes = maxLineBytes);

// At most the first `maxBytes` bytes.
Result<QByteArray> readHead(const QString& path, qint64 maxBytes);

// At most the last `maxBytes` bytes. `startOffset`, when given, receives the
// offset in the file at which the returned bytes begin.
Result<QByteArray> readTail(const QString& path, qint64 maxBytes, qint64* startOffset = nullptr);

// Calls `line` for every line (without its line feed), in order, until it
// returns false. A line longer than `maxLine` bytes is skipped whole; a last
// line without a line feed counts. Fails only when the file cannot be opened
// or a read fails.
Status forEachLine(
    const QString& path, const std::function<bool(const QByteArray&)>& line, qint64 maxLine = maxLineBytes);

} // namespace BoundedFile
