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
QByteArray zevevSessionMeta(const QDateTime& at, const QString& model);
QByteArray zevevTurnContext(const QDateTime& at, const QString& model);
// An event_msg token_count line with its last_token_usage.
QByteArray zevevTokenCount(
    const QDateTime& at, qint64 input, qint64 output, qint64 cached = 0, qint64 cacheWrite = 0, qint64 reasoning = 0);

// An internet date-time in UTC with milliseconds.
QString isoTimestamp(const QDateTime& at);

// Writes (or appends) bytes, creating folders as needed; a line feed is added
// after every line given through the `lines` helpers.
void writeFile(const QString& path, const QByteArray& bytes);
void appendFile(const QString& path, const QByteArray& bytes);
QByteArray lines(std::initializer_list<QByteArray> each);
// Sets the file's modification time.
void touch(const QString& path, const QDateTime& modified);

} // namespace UsageLogFixtures
