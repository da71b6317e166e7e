#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Lines in the shapes of Claude Code transcripts and Zevev rollout files, and
// small helpers to put them on disk, for the usage suites.
namespace UsageLogFixtures {

// One assistant line, written compactly like the agent writes it.
QByteArray claudeLine(const QDateTime& at, const std::optional<QString>& model, qint64 input, qint64 output,
    qint64 cacheRead = 0, qint64 cacheWrite = 0, const std::optional<QString>& messageId = {},
    const std::optional<QString>& requestId = {});
// The Claude line with "speed" in its usage, as Claude Code 2.1.301 and later write it.
QByteArray atSpeed(const QByteArray& claudeLine, const QByteArray& speed);
QByteArray zevevSessionMeta(const QDateTime& at, const QString& model);
QByteArray zevevTurnContext(const QDateTime& at, const QString& model);
// An event_msg token_count line with its last_token_usage.
QByteArray zevevTokenCount(
    const QDateTime& at, qint64 input, qint64 output, qint64 cached = 0, qint64 cacheWrite = 0, qint64 reasoning = 0);

// Lines of today's agent in its own key order. `source` is the session_meta
// payload's "source" JSON ("\"cli\"" or a sub-agent object); `forkedFrom`
// the thread it was forked from.
QByteArray zevevMetaLine(const QDateTime& at, const QString& threadId, const QByteArray& source = "\"cli\"",
    const std::optional<QString>& forkedFrom = {});
// A token_count line with the request's figures and the running total after
// it (input, cached input, output, reasoning).
struct ZevevFigures {
    qint64 input = 0;
    qint64 cached = 0;
    qint64 output = 0;
    qint64 reasoning = 0;
};
QByteArray zevevRequestLine(const QDateTime& at, const ZevevFigures& last, const ZevevFigures& total);

// A home with one Zevev thread, a fork of it, a sub-agent of the fork that
// replays both, totals repeated without a request, and an archived thread,
// over 6 and 7 March 2025 (see the .cpp for the figures).
struct ZevevLineageHome {
    static constexpr qint64 yesterday = 347; // 6 March: billable tokens (input + output)
    static constexpr qint64 today = 436; // 7 March
    QString parent, fork, subAgent, archived; // the files written
};
ZevevLineageHome writeZevevLineageHome(const QString& home, const QString& model);

// An internet date-time in UTC with milliseconds.
QString isoTimestamp(const QDateTime& at);

// Writes (or appends) bytes, creating folders as needed; a line feed is added
// after every line given through the `lines` helpers.
void writeFile(const QString& path, const QByteArray& bytes);
void appendFile(const QString& path, const QByteArray& bytes);
QByteArray lines(std::initializer_list<QByteArray> each);
// Writes the bytes zstd-compressed, as Zevev compresses an idle rollout (in
// frames of `frameBytes` plain bytes each when given, as a streaming writer does).
void writeCompressed(const QString& path, const QByteArray& bytes, qsizetype frameBytes = 0);
QByteArray compressed(const QByteArray& bytes, qsizetype frameBytes = 0);
// One frame whose header asks for a decoder window of 2^windowLog bytes
// whatever the size of the bytes (as a streaming writer with `--long` or
// `--ultra` makes it).
QByteArray compressedWithWindow(const QByteArray& bytes, int windowLog);
// `bytes` bytes that do not compress, the same for the same seed.
QByteArray noise(qsizetype bytes, quint32 seed = 1);
// Sets the file's modification time.
void touch(const QString& path, const QDateTime& modified);

} // namespace UsageLogFixtures
