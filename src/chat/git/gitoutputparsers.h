#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

// Readers of git's machine-readable output.
namespace GitStatusParser {

// `status --porcelain=v1 -z` output, sorted by path the way a file browser
// sorts names. Malformed records are skipped.
QList<GitFileChange> parsePorcelainV1(const QByteArray& output);

// What one `status --porcelain=v2 -z --branch` said.
struct PorcelainV2 {
    QList<GitFileChange> changes; // sorted as parsePorcelainV1 sorts them
    QString headId; // empty before the first commit
    std::optional<QString> branch; // none when HEAD is detached
    // The branch, HEAD and the staged side of every entry with its modes and
    // object ids: equal exactly when a commit would record the same thing on
    // the same branch. The working-tree side is left out.
    QByteArray stagedState;
};
PorcelainV2 parsePorcelainV2(const QByteArray& output);

} // namespace GitStatusParser

namespace GitLogParser {

// `log --pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1e` output, in its order.
QList<GitCommit> parseCommits(const QByteArray& output);

// `rev-list --left-right --count` output: ahead and behind, when it holds exactly two integers.
std::optional<std::pair<qint64, qint64>> parseAheadBehind(const QString& output);

// The non-empty lines of a text, cut at every kind of line break.
QStringList lines(const QString& text);

// The text without white space and line breaks at either end.
QString trimmed(const QString& text);

} // namespace GitLogParser
