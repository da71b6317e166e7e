#pragma once

#include "models/agentsnapshot.h"
#include "models/usageslice.h"

#include <QString>
#include <QStringList>

#include <optional>

// What leaves a usage figure out or short, said in the same words wherever
// the figure shows (the snapshot command, the views' labels and tooltips).
namespace UsageNotes {

// A compressed log decodes to at most this many times its size on disk:
// far past what any log compresses to, reached only by a file made to expand.
inline constexpr quint64 compressedLogRatio = 1000;
// Below this many plain bytes a compressed log may decode whatever its
// ratio (a small file of much repeated text), as long as the reading's
// allowance for such files holds.
inline constexpr quint64 compressedLogFloor = quint64(16) << 20;
// The allowance of one reading (a day, the trend's days): 64 files at the floor.
inline constexpr quint64 compressedDayLimit = quint64(1) << 30;
// A stretch of a compressed log may decode at most this many bytes past
// what the ratio allows for the compressed bytes it came from: a log that
// compresses as logs do never comes near it, while a file that turns a
// little noise into a flood of line feeds stops there. A session that
// reads the same long tool output again and again compresses far past the
// ratio too, for tens of MiB. Every file gets the stretch whole, however
// many are read with it: what a file decodes is already bounded by its
// ratio, and a shared allowance would cut the long sessions of a heavy day
// only because other files came before them.
inline constexpr quint64 compressedStretchLimit = quint64(64) << 20;
// The largest decoder window a compressed log may ask for (128 MiB, what
// `zstd --long` and `--ultra -22` use); a frame made for a wider one is not
// decoded. The window costs memory only as far as the file decodes, which
// its ratio bounds.
inline constexpr int compressedWindowLog = 27;

// "no price for a, b": the models with tokens that have no list price, which
// leave the slice without a cost estimate.
std::optional<QString> unpriced(const UsageSlice& slice);
// "<path> decompresses to over 1000 times its size; the rest of it was skipped"
QString cutFile(const QString& path);
// "<path> ends inside its compressed data; what came before it was read"
QString truncatedFile(const QString& path);
// "<path> was not read to its end: it decompresses to over 1000 times its size, and the other compressed logs read with
// it took the 4 GiB allowed such files"
QString overDayBoundFile(const QString& path);
// "<path> could not be read (Permission denied) and is left out"
QString unreadableFile(const QString& path, const QString& reason);
// "<path>: 2 lines with a counter out of range were skipped"
QString skippedLines(const QString& path, qint64 lines);
// "<path>: 1 line with usage over 64 MiB was left out"
QString overlongLines(const QString& path, qint64 lines);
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
// The same for some slices, as it goes after a figure ("2 files cut short").
QString incompleteness(const QList<UsageSlice>& slices);
// Only the files and lines left out, for a figure whose models and folder
// are said beside it.
QString filesLeftOut(const QList<UsageSlice>& slices);

} // namespace UsageNotes
