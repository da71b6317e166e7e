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
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
        const std::string* model = nullptr; // held by the part
        qint64 hourStartMs = 0;
        qint64 atMs = 0; // the copy's own time
        TokenBucket tokens;
        qint64 weight = 0;
        qint64 rank = 0;
    };
    // One part's replies. A busy day has hundreds of thousands of them, so a
    // reply costs no allocation of its own: the keys lie end to end in one
    // buffer, an open-addressed index points at them by their hash (taken
    // once), and each model's name is held once.
    class Replies {
    public:
        Replies() = default;
        // Replies point at the model names their part holds, which a copy
        // would not carry over: a part is only moved, leaving the source empty.
        Replies(Replies&& other) noexcept { swap(other); }
        Replies& operator=(Replies&& other) noexcept
        {
            Replies(std::move(other)).swap(*this);
            return *this;
        }
        Replies(const Replies&) = delete;
        Replies& operator=(const Replies&) = delete;

        size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        void swap(Replies& other) noexcept;
        // Keeps the later copy; between copies of one time the heavier, then that of the lower rank.
        void offer(std::string_view key, size_t hash, std::string_view model, qint64 hourStartMs, qint64 atMs,
            const TokenBucket& tokens, qint64 weight, qint64 rank);
        // The request hashes (see requestHash()) of the replies kept inside the day, added to `into`.
        void addInsideRequests(std::vector<size_t>& into) const;
        // Takes in every reply of `other` by the same rule, leaving it empty
        // (a part taken into itself stays as it is). Its replies stay where
        // they lie and become this part's: a merge writes no copy of them to
        // fresh memory.
        void takeFrom(Replies& other);
        template <typename F> void forEach(F&& each) const
        {
            for (const std::vector<Entry>& block : m_blocks) {
                for (const Entry& entry : block) {
                    if (entry.keyBuffer != dropped)
                        each(entry.reply);
                }
            }
        }

    private:
        struct Entry {
            size_t hash = 0;
            size_t keyOffset = 0;
            quint32 keyLength = 0; // a key lies within one line, which is far shorter
            quint32 keyBuffer = 0; // in m_keys; `dropped` for a copy that a merge found held already
            Reply reply;
        };
        static constexpr quint32 dropped = std::numeric_limits<quint32>::max();
        // Entries lie in blocks that never move, so growing copies none. A
        // merge takes in the other part's blocks as they are, so a block
        // before the last may be short; an entry's index is its block's
        // number and its place in it.
        static constexpr size_t blockShift = 10;
        static constexpr size_t blockSize = size_t(1) << blockShift;
        Entry& entryAt(size_t i) { return m_blocks[i >> blockShift][i & (blockSize - 1)]; }
        const Entry& entryAt(size_t i) const { return m_blocks[i >> blockShift][i & (blockSize - 1)]; }
        // A slot holds part of the key's hash, so a probe rarely visits an entry that is not the one.
        struct Slot {
            quint32 tag = 0;
            quint32 index = 0; // the entry's index + 1; 0 is a free slot
        };
        std::string_view keyOf(const Entry& entry) const
        {
            return { m_keys[entry.keyBuffer].data() + entry.keyOffset, entry.keyLength };
        }
        const std::string* intern(std::string_view model);
        // The slot of `key`, either the one that holds it or the free one where it goes.
        size_t slotOf(std::string_view key, size_t hash) const;
        void offerEntry(std::string_view key, size_t hash, const std::string* model, const Reply& reply);
        // Room in the index for `count` entries at most half full.
        void reserve(size_t count);

        std::vector<std::vector<Entry>> m_blocks; // each reserved whole, then filled
        size_t m_count = 0; // entries not dropped
        std::vector<Slot> m_slots;
        std::vector<std::string> m_keys; // the keys end to end: new ones in the first, then those taken in
        std::set<std::string, std::less<>> m_models; // nodes stay put: replies point at them
        std::vector<std::set<std::string, std::less<>>> m_modelsTakenIn; // what the replies taken in point at
        const std::string* m_lastModel = nullptr;
    };
    // A reply counts on the day of its kept copy, the latest one. Its copies
    // can lie any time apart (a long answer streams its blocks for many
    // minutes, a resumed session copies it days later), so copies outside the day are
    // found by the reply's ids: a reader notes the request id of every line
    // outside the day it passes over (outsideRequests), and the lines of the
    // requests also met inside the day are read again and weighed.
    // The hour of a copy outside the day.
    static constexpr qint64 outsideDay = std::numeric_limits<qint64>::min();
    // What a line outside the day is noted under when it names no request
    // (its key is the message id alone), and when its request id cannot be
    // told from its bytes (escapes): the latter is read again whenever any
    // reply is inside the day.
    static constexpr size_t noRequest = 0;
    static constexpr size_t unclearRequest = 1;
    // A request id's hash, never one of the two marks above.
    static size_t requestHash(std::optional<std::string_view> requestId);
    // The replies fall into parts by their key, so that readers' findings can
    // be merged part by part on several threads.
    static constexpr size_t partCount = 16;

    DayTotals unkeyed; // lines without a message id count as they are
    std::array<Replies, partCount> replies;
    // The rank of the file being read. Between copies of equal time and
    // weight the one of the lower rank stays, as if the files had been read one after another
    // in rank order; within one file the earlier copy stays. Files read in
    // parallel therefore give the same figures as files read in turn.
    qint64 rank = 0;
    // The request hashes of lines outside the day passed over unread, in
    // the order met (the same one repeated is noted once).
    std::vector<size_t> outsideRequests;

    void noteOutside(size_t requestHash)
    {
        if (outsideRequests.empty() || outsideRequests.back() != requestHash)
            outsideRequests.push_back(requestHash);
    }
    // The request hashes of the replies kept inside the day, sorted, each once.
    std::vector<size_t> insideRequests() const;
    // Of sorted request hashes noted outside the day, those whose lines may
    // be copies of replies inside it (`inside` as insideRequests() gives it).
    // All of them when a reply inside names no request.
    static std::vector<size_t> requestsToReread(const std::vector<size_t>& outside, const std::vector<size_t>& inside);

    // The reply key of a message id and an optional request id.
    static std::string replyKey(std::string_view messageId, std::optional<std::string_view> requestId);
    // The same, written over `into` (whose memory is reused).
    static void writeReplyKey(std::string& into, std::string_view messageId, std::optional<std::string_view> requestId);
    void add(std::optional<std::string_view> key, std::string_view model, qint64 hourStartMs, qint64 atMs,
        const TokenBucket& tokens);
    // Takes in what another reader found, with the same rule for copies: one
    // part of the replies at a time (merges of different parts may run at the
    // same time, the other's part is left empty), and the lines without a
    // key. A day merged into itself stays as it is.
    void mergePart(ClaudeDayUsage& other, size_t part);
    void mergeUnkeyed(const ClaudeDayUsage& other);
    DayTotals totals() const;
    // The sum of the replies of one part; totals() adds these to the lines without a key.
    DayTotals partTotals(size_t part) const;
};

qint64 weightOf(const TokenBucket& tokens);

} // namespace UsageLogParsing
