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

// "no price for a, b": the models with tokens that have no list price, which
// leave the slice without a cost estimate.
std::optional<QString> unpriced(const UsageSlice& slice);
// "<path> decompresses past 256 MiB; the rest of it was skipped"
QString cutFile(const QString& path);
// Every note of the slice, one a line: the models without a price, the
// agent's folder when it was not there, the files cut short.
QStringList all(const UsageSlice& slice);
// Notes as a view shows them: a few lines, each of bounded length, since
// they hold names and paths from other programs.
QString shown(QStringList notes);
// The notes of every slice, each after its platform's name ("Zevev: …").
QStringList all(const AgentSnapshot& snapshot);

} // namespace UsageNotes
