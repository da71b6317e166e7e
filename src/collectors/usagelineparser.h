#pragma once

#include "collectors/linesieve.h"
#include "collectors/usagelogparsing.h"
#include "collectors/zevevrequests.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simdjson::dom {
class parser;
}

// Turns single lines of Claude Code transcripts and Zevev rollout files into
// token counts. Holds the JSON parser's buffers, so one reader thread keeps
// one instance and reuses it for every line.
class UsageLineParser final {
public:
    UsageLineParser();
    ~UsageLineParser();
    UsageLineParser(const UsageLineParser&) = delete;
    UsageLineParser& operator=(const UsageLineParser&) = delete;

    // What a line must hold for mergeClaudeLine() / mergeZevevLine() to take
    // anything from it: one of the words their lines are recognised by, or a
    // \u escape that may spell one. Readers skip the other lines unparsed
    // (a rollout's first line aside, which names the thread it replays).
    static const LineSieve& claudeSieve();
    static const LineSieve& zevevSieve();

    // Whether the line's top-level "timestamp" may lie inside the day, told
    // from its bytes without parsing the line: false only when every member
    // spelled "timestamp" (nested ones too) holds a plain string that is no
    // instant of the day. A key written with a \u escape could hide the real
    // one, so such a line is left to the parser.
    static bool mayBeDatedInside(QByteArrayView line, const UsageLogParsing::DayRange& range);
    // The same answer from a pass over every byte of the line, without the
    // shortcut for a line that ends with a timestamp of the day.
    static bool mayBeDatedInsideByScan(QByteArrayView line, const UsageLogParsing::DayRange& range);

    // An assistant line with a usage object and a timestamp inside the day
    // adds its counters under its model and hour, once per reply; a line
    // outside the day is noted under its request (ClaudeDayUsage::noteOutside).
    // With `reread` (sorted request hashes, as requestsToReread() gives
    // them) only the lines of those requests are taken, and those outside
    // the day are weighed as copies of replies met inside it.
    // `readableAfter` (here and below) says how many bytes after the line
    // its buffer holds: with 64 or more the line is parsed where it lies
    // (see LogFileReader::readableAfterLine) instead of from a copy.
    void mergeClaudeLine(QByteArrayView line, const UsageLogParsing::DayRange& range,
        UsageLogParsing::ClaudeDayUsage& into, qsizetype readableAfter = 0,
        const std::vector<size_t>* reread = nullptr);

    // The request a transcript line names, told from its bytes (see
    // ClaudeDayUsage::requestHash() and its marks).
    static size_t requestOfLine(QByteArrayView line);

    // Follows the model named by session_meta and turn_context lines (whatever
    // their time) and adds the last_token_usage of token_count lines inside
    // the day under the current model, once per model request. Lines are
    // given in file order from the file's start; `parents` finds the history
    // a forked rollout replays (none: nothing is taken for a replay).
    void mergeZevevLine(QByteArrayView line, const UsageLogParsing::DayRange& range, ZevevRequests::FileState& file,
        UsageLogParsing::DayTotals& into, ZevevRequests::ParentLookup* parents = nullptr, qsizetype readableAfter = 0);

    // The model named near the start of a rollout file (first 16 KiB). Adds
    // the bytes it read to `bytesRead` when given.
    std::optional<std::string> peekModel(const QString& path, qint64* bytesRead = nullptr);

    static constexpr qsizetype peekBytes = 16'384;

    // Lines of the day merged so far that were skipped because a counter
    // was out of range (negative, beyond 64 bits, not finite).
    qint64 skippedLines() const { return m_skippedLines; }

private:
    std::unique_ptr<simdjson::dom::parser> m_parser;
    std::string m_padded; // the line with the parser's padding after it
    qint64 m_skippedLines = 0;
    std::string m_replyKey; // reused for every reply
};
