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

namespace GitPushParser {

// One ref of `push --porcelain`, as git reported it.
struct PushedRef {
    QString destination; // the "To" line: where git pushed
    QChar flag; // ' ' fast-forward, '+' forced, '-' deleted, '*' new, '=' up to date, '!' refused
    QString from; // the local side ("HEAD", a ref, empty for a deletion)
    QString to; // the ref on the remote
    QString summary; // "0052492..bd7bdf8", "[new branch]", "[rejected]"
    QString reason; // why, when git says ("non-fast-forward", "forced update")

    bool isUpdate() const { return flag == u' ' || flag == u'+' || flag == u'-' || flag == u'*'; }
    bool isRefused() const { return flag == u'!'; }
    // As git's own report reads it: "main -> main (0052492..bd7bdf8)", "! [rejected] main -> main (fetch first)".
    QString text() const;
};

// `push --porcelain` standard output, in its order. Lines that are no ref's are skipped.
QList<PushedRef> parsePorcelain(const QByteArray& output);
// The rest of that output, in its order: what a pre-push hook printed there.
QString otherOutput(const QByteArray& output);

} // namespace GitPushParser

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
