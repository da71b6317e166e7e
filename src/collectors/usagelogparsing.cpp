/*
 * Places instants in a day and its hours, cuts log buffers into finished lines, reads timestamps,
 * and adds up token counts per model and hour. A reply with a key goes through
 * ClaudeDayUsage::add() into one of several hash tables picked by the key's hash, where a single
 * copy per key is held; a reply without one is summed at once in `unkeyed`. Two usages are joined
 * with mergeUnkeyed() and a mergePart() for each part, which empties the other's tables, and
 * totals() then sums what is held. Replies dated outside the day are held as well, so that they
 * can displace a copy inside it, but they add nothing to the sums.
 */
#include "collectors/usagelogparsing.h"

#include "collectors/parallelfilescan.h"
#include "support/datehelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Fixed-width decimal field; -1 when any byte is not a digit.
qint64 fixedDigits(std::string_view text, size_t from, size_t count)
{
    // The caller must have checked that the whole field lies inside the text, as no bounds are
    // tested here. No valid field is negative, so -1 cannot be mistaken for a value.
    qint64 value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const int d = digit(text[i]);
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

} // namespace

namespace UsageLogParsing {

DayRange DayRange::containing(const QDateTime& instant)
{
    DayRange range;
    range.startMs = DateHelpers::startOfDay(instant).toMSecsSinceEpoch();
    range.endMs = DateHelpers::endOfDay(instant).toMSecsSinceEpoch();
    const QList<QDateTime> hours = DateHelpers::hourStarts(instant);
    range.hourStartsMs.reserve(hours.size());
    for (const QDateTime& hour : hours)
        range.hourStartsMs.append(hour.toMSecsSinceEpoch());
    return range;
}

// Finds the first hour that starts after the instant and steps back one, so an instant exactly on
// a boundary belongs to the hour it opens. With starts at 0 and 3600000, 3599999 gives 0 and
// 3600000 gives 3600000. The starts must be ascending; an instant before the first of them, or an
// empty list, gives the start of the day.
qint64 DayRange::hourStart(qint64 epochMs) const
{
    const auto after = std::upper_bound(hourStartsMs.cbegin(), hourStartsMs.cend(), epochMs);
    if (after == hourStartsMs.cbegin())
        return startMs;
    return *(after - 1);
}

QDateTime DayRange::start() const { return QDateTime::fromMSecsSinceEpoch(startMs); }

// Only lines closed by a newline are returned, and empty ones are skipped. `next` is the offset
// just after the last newline, so an unfinished tail can be read again from its beginning:
// "ab\n\ncd" at offset 100 gives the line "ab" and a next of 104.
CompleteLines completeLines(QByteArrayView buffer, quint64 baseOffset)
{
    CompleteLines result;
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype feed = buffer.indexOf('\n', lineStart);
        if (feed < 0)
            break;
        if (feed > lineStart)
            result.lines.append(buffer.sliced(lineStart, feed - lineStart));
        lineStart = feed + 1;
    }
    result.next = baseOffset + quint64(lineStart);
    return result;
}

// Counts days from 1970-01-01, which gives 0, in years that begin in March, so that the leap day
// comes last and does not shift the months before it. January and February therefore belong to the
// year before: 1970-01-01 becomes year 1969, month 10, day 306 of that year.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    const qint64 y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so negative years are shifted first to round down; that
    // keeps yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 mp = month > 2 ? month - 3 : month + 9;
    // Days before the month, counted from March: mp 1 (April) gives 155 / 5 = 31, mp 2 (May) gives
    // 308 / 5 = 61.
    const qint64 doy = (153 * mp + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

// The month is checked before it indexes the table of lengths. A -1 from fixedDigits() in the
// month or day is refused here too.
bool isValidCivilDate(qint64 year, qint64 month, qint64 day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = month == 2 && leap ? 29 : lengths[month - 1];
    return day <= length;
}

std::optional<qint64> internetDateTimeMs(std::string_view s)
{
    // yyyy-MM-ddTHH:mm:ss (or a space for T), then an optional fraction,
    // then Z (or z) or an offset +hh:mm (or +hhmm).
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    // The length test above ensures that these fields, and the byte at 19 read below, exist. A
    // field with a non-digit comes back as -1 and fails the range checks that follow.
    const qint64 year = fixedDigits(s, 0, 4);
    const qint64 month = fixedDigits(s, 5, 2);
    const qint64 day = fixedDigits(s, 8, 2);
    const qint64 hour = fixedDigits(s, 11, 2);
    const qint64 minute = fixedDigits(s, 14, 2);
    const qint64 second = fixedDigits(s, 17, 2);
    if (year < 1970 || !isValidCivilDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    size_t p = 19;
    qint64 millis = 0;
    if (s[p] == '.') {
        ++p;
        const size_t firstDigit = p;
        // The scale runs 100, 10, 1 and then 0, so digits after the third are read but add
        // nothing: ".5" gives 500 and ".1239" gives 123.
        int scale = 100;
        while (p < s.size() && digit(s[p]) >= 0) {
            millis += digit(s[p]) * scale;
            scale /= 10;
            ++p;
        }
        // A point needs at least one digit, and a zone must follow the fraction; without the
        // second test s[p] below would read past the end.
        if (p == firstDigit || p == s.size())
            return std::nullopt;
    }
    qint64 offsetSeconds = 0;
    if (s[p] == 'Z' || s[p] == 'z') {
        ++p;
    } else if (s[p] == '+' || s[p] == '-') {
        // What is left must be exactly six bytes with the colon or five without it. The length is
        // tested first, so s[p + 3] is read only when it exists.
        const bool colon = s.size() - p == 6 && s[p + 3] == ':';
        if (!colon && s.size() - p != 5)
            return std::nullopt;
        const qint64 offsetHours = fixedDigits(s, p + 1, 2);
        const qint64 offsetMinutes = fixedDigits(s, p + (colon ? 4 : 3), 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        // The offset is what local time is ahead of UTC, so it is subtracted below: 12:00:00+02:00
        // becomes 10:00:00Z.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (s[p] == '-' ? -1 : 1);
        p = s.size();
    } else {
        return std::nullopt;
    }
    // Refuses text after a Z; the offset branch has already matched the exact length.
    if (p != s.size())
        return std::nullopt;
    const qint64 seconds
        = daysFromCivil(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second - offsetSeconds;
    return seconds * 1000 + millis;
}

// NaN gives 0 and fractions are cut toward zero, so -2.7 gives -2. Both limits are tested before
// the cast, because converting a double outside the integer's range is undefined.
qint64 saturatingInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; everything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

// Used by kept() to choose between copies of a reply written at the same time; it is stored with
// the reply, so it is worked out once for each one offered.
qint64 weightOf(const TokenBucket& tokens)
{
    qint64 weight = TokenBucket::saturatingAdd(tokens.input, tokens.output);
    weight = TokenBucket::saturatingAdd(weight, tokens.cacheRead);
    weight = TokenBucket::saturatingAdd(weight, tokens.cacheWrite);
    return TokenBucket::saturatingAdd(weight, tokens.reasoning);
}

// Looks the model up by view first, so that a string is built only for a name not yet in the map.
// Both maps must be updated together, since merge() rebuilds byModel from the hourly map alone.
void DayTotals::add(std::string_view model, qint64 hourStartMs, const TokenBucket& tokens)
{
    auto modelEntry = byModel.find(model);
    if (modelEntry == byModel.end())
        modelEntry = byModel.emplace(std::string(model), TokenBucket {}).first;
    modelEntry->second.add(tokens);
    auto hourly = hourlyByModel.find(model);
    if (hourly == hourlyByModel.end())
        hourly = hourlyByModel.emplace(std::string(model), std::map<qint64, TokenBucket> {}).first;
    hourly->second[hourStartMs].add(tokens);
}

void DayTotals::merge(const DayTotals& other)
{
    // add() fills both maps alike, so the hourly map holds everything.
    for (const auto& [model, hours] : other.hourlyByModel) {
        for (const auto& [hour, tokens] : hours)
            add(model, hour, tokens);
    }
}

QMap<QString, TokenBucket> DayTotals::byModelMap() const
{
    QMap<QString, TokenBucket> map;
    for (const auto& [model, tokens] : byModel)
        map.insert(QString::fromUtf8(model), tokens);
    return map;
}

// The hour keys, milliseconds since the epoch, become QDateTime values in local time.
QMap<QString, QMap<QDateTime, TokenBucket>> DayTotals::hourlyMap() const
{
    QMap<QString, QMap<QDateTime, TokenBucket>> map;
    for (const auto& [model, hours] : hourlyByModel) {
        QMap<QDateTime, TokenBucket>& target = map[QString::fromUtf8(model)];
        for (const auto& [hour, tokens] : hours)
            target.insert(QDateTime::fromMSecsSinceEpoch(hour), tokens);
    }
    return map;
}

std::string ClaudeDayUsage::replyKey(std::string_view messageId, std::optional<std::string_view> requestId)
{
    std::string key;
    writeReplyKey(key, messageId, requestId);
    return key;
}

// The ids "msg1" and "req9" give "4:msg1|req9". The length keeps "a|b" without a request ("3:a|b")
// apart from "a" with request "b" ("1:a|b"). An empty request id still writes the bar, so it
// differs from none. `into` is cleared before the ids are copied, so they must not be views of it.
void ClaudeDayUsage::writeReplyKey(
    std::string& into, std::string_view messageId, std::optional<std::string_view> requestId)
{
    // Length-prefixed, so that no pair of ids can spell another pair's key.
    char length[24];
    const auto [end, error] = std::to_chars(length, length + sizeof length, messageId.size());
    into.clear();
    into.append(length, size_t(error == std::errc() ? end - length : 0));
    into += ':';
    into += messageId;
    if (requestId) {
        into += '|';
        into += *requestId;
    }
}

namespace {

    size_t partOf(size_t hash)
    {
        // The high bits, so that the part says nothing of a key's slot within it (the low bits).
        return (hash >> 56) % ClaudeDayUsage::partCount;
    }

    // The latest copy is kept; of copies written at the same time, the
    // heavier. A day reads only the files modified since it began: it meets
    // every copy written since then, but not the earlier copies of a file
    // left before. With the latest copy kept, those never decide, so every
    // day (and the trend) keeps the same copy whatever files it reads and in
    // what order.
    bool kept(const ClaudeDayUsage::Reply& offered, const ClaudeDayUsage::Reply& held)
    {
        // Weight counts only at equal times: a copy at 2000 weighing 10 replaces one at 1000
        // weighing 50.
        if (offered.atMs != held.atMs)
            return offered.atMs > held.atMs;
        if (offered.weight != held.weight)
            return offered.weight > held.weight;
        // The lower rank wins; on a full tie the held copy stays.
        return offered.rank < held.rank;
    }

    // The request id a reply key was written with (see writeReplyKey()).
    std::optional<std::string_view> requestIdOfKey(std::string_view key)
    {
        // The written length, not a search for the bar, tells where the message id ends, as the id
        // may hold a bar itself. In "4:msg1|req9" the id starts at 2, the bar is at 6 and "req9"
        // is returned, as a view into the key.
        size_t length = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), length);
        const size_t idAt = size_t(end - key.data()) + 1;
        // idAt is compared with the size first, so the subtraction cannot wrap, and the length is
        // compared with what remains instead of being added to idAt, which could overflow.
        if (error != std::errc() || idAt > key.size() || length > key.size() - idAt)
            return std::nullopt;
        const size_t after = idAt + length;
        if (after >= key.size() || key[after] != '|')
            return std::nullopt;
        return key.substr(after + 1);
    }

} // namespace

// The name sets must travel with the blocks, because the model pointers in the entries, and
// m_lastModel, point into them.
void ClaudeDayUsage::Replies::swap(Replies& other) noexcept
{
    m_blocks.swap(other.m_blocks);
    std::swap(m_count, other.m_count);
    m_slots.swap(other.m_slots);
    m_keys.swap(other.m_keys);
    m_models.swap(other.m_models);
    m_modelsTakenIn.swap(other.m_modelsTakenIn);
    std::swap(m_lastModel, other.m_lastModel);
}

// Entries keep the returned pointer instead of a copy of the name, so the set's elements must stay
// where they are as long as the entries live. The last name is tried first, which spares the
// lookup for runs of one model.
const std::string* ClaudeDayUsage::Replies::intern(std::string_view model)
{
    if (m_lastModel && *m_lastModel == model)
        return m_lastModel;
    auto it = m_models.find(model);
    if (it == m_models.end())
        it = m_models.emplace(model).first;
    m_lastModel = &*it;
    return m_lastModel;
}

// Grows the index so that at most half its slots are used, which keeps probes short and leaves a
// free slot to end them. Capacities are powers of two, as the masks require: 512 replies fit in
// 1024 slots, 513 need 2048. Growing rebuilds the slots from the entries, which stay in place.
void ClaudeDayUsage::Replies::reserve(size_t count)
{
    size_t capacity = m_slots.empty() ? 1024 : m_slots.size();
    while (count * 2 > capacity)
        capacity *= 2;
    if (capacity == m_slots.size())
        return;
    m_slots.assign(capacity, Slot {});
    const size_t mask = capacity - 1;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        for (size_t i = 0; i < m_blocks[b].size(); ++i) {
            const Entry& entry = m_blocks[b][i];
            // The key of a dropped entry is held by another entry, so indexing it would put the
            // key in twice.
            if (entry.keyBuffer == dropped)
                continue;
            size_t slot = entry.hash & mask;
            while (m_slots[slot].index != 0)
                slot = (slot + 1) & mask;
            // The entry's position is stored plus one, since 0 marks a free slot.
            m_slots[slot] = Slot { quint32(entry.hash >> 32), quint32(((b << blockShift) | i) + 1) };
        }
    }
}

// Returns the slot that holds the key, or else the free slot where it belongs; callers tell them
// apart by index 0. The index must be non-empty with a free slot left, so reserve() comes first.
// The tag, the hash's upper 32 bits, rules out most other keys without touching their entries.
size_t ClaudeDayUsage::Replies::slotOf(std::string_view key, size_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    const quint32 tag = quint32(hash >> 32);
    size_t slot = hash & mask;
    for (; m_slots[slot].index != 0; slot = (slot + 1) & mask) {
        if (m_slots[slot].tag != tag)
            continue;
        const Entry& held = entryAt(m_slots[slot].index - 1);
        if (held.hash == hash && keyOf(held) == key)
            break;
    }
    return slot;
}

void ClaudeDayUsage::Replies::offerEntry(
    std::string_view key, size_t hash, const std::string* model, const Reply& reply)
{
    // Must come before slotOf(), as growing the index changes where slots lie.
    reserve(m_count + 1);
    const size_t slot = slotOf(key, hash);
    if (m_slots[slot].index != 0) {
        Entry& held = entryAt(m_slots[slot].index - 1);
        // Only the reply changes; the key, the slot and the count stay as they are.
        if (kept(reply, held.reply)) {
            held.reply = reply;
            held.reply.model = model;
        }
        return;
    }
    if (m_blocks.empty() || m_blocks.back().size() == blockSize)
        m_blocks.emplace_back().reserve(blockSize);
    if (m_keys.empty())
        m_keys.emplace_back();
    // Block number in the high bits, place within the block in the low ones. Blocks taken over
    // from another instance may be partly filled, so this is a position and not a running count.
    const size_t index = ((m_blocks.size() - 1) << blockShift) | m_blocks.back().size();
    m_slots[slot] = Slot { quint32(hash >> 32), quint32(index + 1) };
    ++m_count;
    Entry& entry = m_blocks.back().emplace_back();
    entry.hash = hash;
    // Taken before the key is appended. An offset stays right when the buffer grows and moves,
    // which a pointer would not. New keys go to the first buffer, the one keyBuffer 0 names, even
    // after others were taken in.
    entry.keyOffset = m_keys.front().size();
    entry.keyLength = quint32(key.size());
    entry.keyBuffer = 0;
    m_keys.front().append(key);
    entry.reply = reply;
    entry.reply.model = model;
}

void ClaudeDayUsage::Replies::offer(std::string_view key, size_t hash, std::string_view model, qint64 hourStartMs,
    qint64 atMs, const TokenBucket& tokens, qint64 weight, qint64 rank)
{
    // The model is left null here because offerEntry() sets the interned pointer.
    offerEntry(key, hash, intern(model), Reply { nullptr, hourStartMs, atMs, tokens, weight, rank });
}

// May add the same request several times, as several replies can share one; insideRequests() sorts
// and removes the repeats.
void ClaudeDayUsage::Replies::addInsideRequests(std::vector<size_t>& into) const
{
    for (const std::vector<Entry>& block : m_blocks) {
        for (const Entry& entry : block) {
            if (entry.keyBuffer != dropped && entry.reply.hourStartMs != outsideDay)
                into.push_back(requestHash(requestIdOfKey(keyOf(entry))));
        }
    }
}

// Moves the other's blocks, keys and names over instead of copying them, and leaves it empty.
// Where both hold a key, kept() decides and one entry remains.
void ClaudeDayUsage::Replies::takeFrom(Replies& other)
{
    // Its own replies are held already; taking its blocks in would also
    // move them out from under the loop that walks them.
    if (&other == this)
        return;
    if (empty()) {
        swap(other);
        return;
    }
    // The index is grown once, before any block of the other is in this
    // part: an entry is indexed only once it has been weighed.
    reserve(m_count + other.m_count);
    // The other's key buffers are placed behind those already here, so its entries' buffer numbers
    // rise by this count: with two held, its buffer 0 becomes 2.
    const quint32 firstKeys = quint32(m_keys.size());
    for (std::string& keys : other.m_keys)
        m_keys.push_back(std::move(keys));
    // The entries taken in still point at these names, so the sets are kept alive even if a model
    // is then named in several of them.
    m_modelsTakenIn.push_back(std::move(other.m_models));
    for (auto& models : other.m_modelsTakenIn)
        m_modelsTakenIn.push_back(std::move(models));
    for (std::vector<Entry>& taken : other.m_blocks) {
        const size_t b = m_blocks.size();
        std::vector<Entry>& block = m_blocks.emplace_back(std::move(taken));
        for (size_t i = 0; i < block.size(); ++i) {
            Entry& entry = block[i];
            // Tested before the shift below, which would turn the mark into an ordinary buffer
            // number.
            if (entry.keyBuffer == dropped)
                continue;
            // Has to precede keyOf(), which would otherwise look for the key in one of this part's
            // own buffers.
            entry.keyBuffer += firstKeys;
            const size_t slot = slotOf(keyOf(entry), entry.hash);
            if (m_slots[slot].index != 0) {
                Entry& held = entryAt(m_slots[slot].index - 1);
                if (kept(entry.reply, held.reply))
                    held.reply = entry.reply;
                // The entry is marked rather than erased, because erasing would move the entries
                // after it and make their indexed positions wrong.
                entry.keyBuffer = dropped;
                continue;
            }
            m_slots[slot] = Slot { quint32(entry.hash >> 32), quint32(((b << blockShift) | i) + 1) };
            ++m_count;
        }
    }
    // Also clears the other's m_lastModel, which may point into a set that now belongs here.
    Replies {}.swap(other);
}

// Without a key, copies cannot be recognised, so the counters are summed straight away. Otherwise
// one hash serves for the part, the slot and the tag.
void ClaudeDayUsage::add(std::optional<std::string_view> key, std::string_view model, qint64 hourStartMs, qint64 atMs,
    const TokenBucket& tokens)
{
    if (!key) {
        unkeyed.add(model, hourStartMs, tokens);
        return;
    }
    const size_t hash = std::hash<std::string_view> {}(*key);
    replies[partOf(hash)].offer(*key, hash, model, hourStartMs, atMs, tokens, weightOf(tokens), rank);
}

// A real hash that equals one of the two marks is moved to unclearRequest + 1. Two ids may share a
// hash, which only makes a reader take more lines than needed.
size_t ClaudeDayUsage::requestHash(std::optional<std::string_view> requestId)
{
    if (!requestId)
        return noRequest;
    const size_t hash = std::hash<std::string_view> {}(*requestId);
    return hash == noRequest || hash == unclearRequest ? unclearRequest + 1 : hash;
}

// Sorted and free of repeats, as the searches in requestsToReread() need it.
std::vector<size_t> ClaudeDayUsage::insideRequests() const
{
    std::vector<size_t> inside;
    for (const Replies& part : replies)
        part.addInsideRequests(inside);
    std::sort(inside.begin(), inside.end());
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    return inside;
}

// Both lists must be sorted, and so is the result. Outside {3, 5, 9} and inside {5, 7} give {5},
// if neither holds a mark; with nothing inside there is no reply whose copies matter.
std::vector<size_t> ClaudeDayUsage::requestsToReread(
    const std::vector<size_t>& outside, const std::vector<size_t>& inside)
{
    std::vector<size_t> wanted;
    if (inside.empty())
        return wanted;
    // A reply without a request id: a copy of it may name a request deeper
    // in its content (a tool's input), and its bytes alone do not tell which
    // one is the line's, so every line outside is weighed (such replies are rare).
    if (std::binary_search(inside.cbegin(), inside.cend(), noRequest))
        return outside;
    std::set_intersection(outside.cbegin(), outside.cend(), inside.cbegin(), inside.cend(), std::back_inserter(wanted));
    // Lines whose request is unclear might belong to a reply inside the day, so their mark is kept
    // even when the intersection lacks it, at the place that preserves the order.
    if (std::binary_search(outside.cbegin(), outside.cend(), unclearRequest)
        && !std::binary_search(wanted.cbegin(), wanted.cend(), unclearRequest))
        wanted.insert(std::lower_bound(wanted.begin(), wanted.end(), unclearRequest), unclearRequest);
    return wanted;
}

// Sums are added, not weighed as copies, so merging the same usage twice would count it twice;
// merging it into itself is skipped for that reason.
void ClaudeDayUsage::mergeUnkeyed(const ClaudeDayUsage& other)
{
    if (&other != this)
        unkeyed.merge(other.unkeyed);
}

// Touches just this part of both usages and leaves the other's empty.
void ClaudeDayUsage::mergePart(ClaudeDayUsage& other, size_t part) { replies[part].takeFrom(other.replies[part]); }

// A reply whose kept copy lies outside the day counts for nothing here, even if a copy inside it
// was offered too.
DayTotals ClaudeDayUsage::partTotals(size_t part) const
{
    DayTotals sum;
    replies[part].forEach([&sum](const Reply& reply) {
        if (reply.hourStartMs != outsideDay)
            sum.add(*reply.model, reply.hourStartMs, reply.tokens);
    });
    return sum;
}

DayTotals ClaudeDayUsage::totals() const
{
    // A busy day's replies lie scattered over the heap, and walking them is
    // mostly waiting on memory: past a few thousand the parts are added up
    // on all cores. The counters never go below zero, so the order of the
    // sums does not change them.
    size_t count = 0;
    for (const Replies& part : replies)
        count += part.size();
    constexpr size_t sharedFrom = 4096;
    std::array<DayTotals, partCount> parts;
    // Each index writes only its own element of `parts`, so the workers need no lock. With 4095
    // replies one worker is asked for, with 4096 as many as processors() gives.
    ParallelFileScan::runIndexed(qsizetype(partCount), count < sharedFrom ? 1 : ParallelFileScan::processors(),
        [&](int, qsizetype index) { parts[size_t(index)] = partTotals(size_t(index)); });
    // Replies without a key are in no part, so the result starts from their sums.
    DayTotals result = unkeyed;
    for (const DayTotals& part : parts)
        result.merge(part);
    return result;
}

} // namespace UsageLogParsing
