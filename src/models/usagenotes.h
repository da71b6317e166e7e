#pragma once

#include "models/agentsnapshot.h"
#include "models/usageslice.h"

#include <QString>
#include <QStringList>

#include <optional>

// What leaves a usage figure out or short, said in the same words wherever
// the figure shows (the snapshot command, the views' labels and tooltips).
namespace UsageNotes {

// Plain bytes read of one compressed log at most: a few times the largest
// real rollout, so that a small file expanding without end costs no more.
inline constexpr quint64 compressedLogLimit = quint64(256) << 20;
// Plain bytes read of all the compressed logs of one day together.
inline constexpr quint64 compressedDayLimit = quint64(512) << 20;

// "no price for a, b": the models with tokens that have no list price, which
// leave the slice without a cost estimate.
std::optional<QString> unpriced(const UsageSlice& slice);
// "<path> decompresses past 256 MiB; the rest of it was skipped"
QString cutFile(const QString& path);
// "<path> ends inside its compressed data; what came before it was read"
QString truncatedFile(const QString& path);
// "<path> was not read to its end: the day's compressed logs decode past 512 MiB together"
QString overDayBoundFile(const QString& path);
// "<path> could not be read (Permission denied) and is left out"
QString unreadableFile(const QString& path, const QString& reason);
// "<path>: 2 lines with a counter out of range were skipped"
QString skippedLines(const QString& path, qint64 lines);
// Every note of the slice, one a line: the models without a price, the
// agent's folder when it was not there, the files cut short, unreadable or
// with lines skipped.
QStringList all(const UsageSlice& slice);
// Notes as a view shows them: a few lines, each of bounded length, since
// they hold names and paths from other programs.
QString shown(QStringList notes);
// The notes of every slice, each after its platform's name ("Zevev: …").
QStringList all(const AgentSnapshot& snapshot);
// The same in a few words for a line of its own, the models by name and the
// files counted ("No price for claude-opus-5-6 · 2 files cut short"); empty
// when there is nothing to say.
QString brief(const AgentSnapshot& snapshot);

} // namespace UsageNotes
