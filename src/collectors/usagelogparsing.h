#pragma once

#include "models/tokenbucket.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The pieces shared by every reader of the agents' JSON-lines usage logs.
namespace UsageLogParsing {

// One local calendar day: start <= t < end, with the starts of its local
// clock hours (23, 24 or 25 of them).
struct DayRange {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QList<qint64> hourStartsMs;

    static DayRange containing(const QDateTime& instant);
    bool contains(qint64 epochMs) const { return epochMs >= startMs && epochMs < endMs; }
    // The same day with `marginMs` more on each side, without the hours (for contains() only).
    DayRange widened(qint64 marginMs) const;
    // The start of the local hour holding an instant inside the day.
    qint64 hourStart(qint64 epochMs) const;
    QDateTime start() const;
};

struct CompleteLines {
    QList<QByteArrayView> lines;
    quint64 next = 0;
};

// The complete, non-empty lines of a buffer read at `baseOffset`, and the
// offset just after its last line feed. Bytes after the last feed are left
// for the next read.
CompleteLines completeLines(QByteArrayView buffer, quint64 baseOffset);

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day);
bool isValidCivilDate(qint64 year, qint64 month, qint64 day);

// An internet date-time ("2025-03-07T09:15:02.123Z", "...+01:00"), fractional
// seconds optional, a space for the T, a lower-case z and an offset without
// its colon accepted, as milliseconds since 1970; anything else (a year
// before 1970 included) gives nothing. Every usage reader dates lines by it.
std::optional<qint64> internetDateTimeMs(std::string_view text);

// A counter from a floating-point figure: truncated toward zero, saturated at
// the limits of qint64; NaN gives 0.
qint64 saturatingInteger(double value);

// Token totals of one day per model and per model and hour (hour starts in
// milliseconds since 1970). Model names are the logs' UTF-8 bytes.
struct DayTotals {
    std::map<std::string, TokenBucket, std::less<>> byModel;
    std::map<std::string, std::map<qint64, TokenBucket>, std::less<>> hourlyByModel;

    void add(std::string_view model, qint64 hourStartMs, const TokenBucket& tokens);
    void merge(const DayTotals& other);
    bool isEmpty() const { return byModel.empty(); }

    QMap<QString, TokenBucket> byModelMap() const;
    QMap<QString, QMap<QDateTime, TokenBucket>> hourlyMap() const;
};

// Claude Code repeats a reply's usage on every line of that reply (one line
// per content block, streamed copies with growing output counts) and copies
// earlier lines into a resumed session's new file. Each reply is counted
// once, with the largest usage seen for it.
struct ClaudeDayUsage {
    struct Reply {
        std::string model;
        qint64 hourStartMs = 0;
        TokenBucket tokens;
        qint64 weight = 0;
        qint64 rank = 0;
    };
    using Replies = std::unordered_map<std::string, Reply>;
    // Copies of one reply lie up to a minute or so apart, so copies this
    // close outside the day are weighed too: a reply whose kept copy lies on
    // the next or the previous day counts there, not here.
    static constexpr qint64 copyMarginMs = 10 * 60 * 1000;
    // The hour of a copy outside the day.
    static constexpr qint64 outsideDay = std::numeric_limits<qint64>::min();
    // The replies fall into parts by their key, so that readers' findings can
    // be merged part by part on several threads.
    static constexpr size_t partCount = 16;

    DayTotals unkeyed; // lines without a message id count as they are
    std::array<Replies, partCount> replies;
    // The rank of the file being read. Between copies of equal weight the one
    // of the lower rank stays, as if the files had been read one after another
    // in rank order; within one file the earlier copy stays. Files read in
    // parallel therefore give the same figures as files read in turn.
    qint64 rank = 0;

    // The reply key of a message id and an optional request id.
    static std::string replyKey(std::string_view messageId, std::optional<std::string_view> requestId);
    void add(std::optional<std::string> key, std::string_view model, qint64 hourStartMs, const TokenBucket& tokens);
    // Takes in what another reader found, with the same rule for copies: one
    // part of the replies at a time (merges of different parts may run at the
    // same time, the other's part is left empty), and the lines without a key.
    void mergePart(ClaudeDayUsage& other, size_t part);
    void mergeUnkeyed(const ClaudeDayUsage& other);
    DayTotals totals() const;
    // The sum of the replies of one part; totals() adds these to the lines without a key.
    DayTotals partTotals(size_t part) const;
};

qint64 weightOf(const TokenBucket& tokens);

} // namespace UsageLogParsing
