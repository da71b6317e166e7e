#include "collectors/usagelineparser.h"
#include "collectors/usagelogparsing.h"
#include "fuzzsupport.h"

#include <QDateTime>
#include <QTimeZone>

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A line whose own top-level timestamp lies inside the day is never passed
// over by its bytes before the parse.
void checkDayFilter(QByteArrayView line, const UsageLogParsing::DayRange& range)
{
    // The shortcut for a line that ends with its timestamp answers as the
    // pass over every byte does.
    if (UsageLineParser::mayBeDatedInside(line, range) != UsageLineParser::mayBeDatedInsideByScan(line, range))
        std::abort();
    static simdjson::dom::parser json;
    const simdjson::padded_string padded(line.data(), size_t(line.size()));
    simdjson::dom::object top;
    std::string_view timestamp;
    if (json.parse(padded).get_object().get(top) != simdjson::SUCCESS
        || top.at_key("timestamp").get_string().get(timestamp) != simdjson::SUCCESS)
        return;
    const std::optional<qint64> at = UsageLogParsing::internetDateTimeMs(timestamp);
    if (at && range.contains(*at) && !UsageLineParser::mayBeDatedInside(line, range))
        std::abort();
}

} // namespace

// Transcript and rollout lines as the day's usage reads them, the date-time
// reader they rely on, and the day filter in front of the transcript parse.
// A zstd input is a compressed rollout, decoded first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* rawData, size_t rawSize)
{
    const QByteArray input = plainInput(rawData, rawSize);
    const auto* data = reinterpret_cast<const uint8_t*>(input.constData());
    const size_t size = size_t(input.size());
    static UsageLineParser parser;
    static const UsageLogParsing::DayRange range
        = UsageLogParsing::DayRange::containing(QDateTime(QDate(2025, 3, 7), QTime(12, 0), QTimeZone::utc()));
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    UsageLogParsing::internetDateTimeMs(std::string_view(reinterpret_cast<const char*>(data), size));
    UsageLogParsing::ClaudeDayUsage claude;
    UsageLogParsing::DayTotals zevev;
    ZevevRequests::FileState file;
    for (const QByteArrayView line : UsageLogParsing::completeLines(bytes, 0).lines) {
        checkDayFilter(line, range);
        parser.mergeClaudeLine(line, range, claude);
        parser.mergeZevevLine(line, range, file, zevev);
    }
    // The lines outside the day read again as copies of the day's replies.
    const std::vector<size_t> reread = UsageLogParsing::ClaudeDayUsage::requestsToReread(
        [&] {
            std::vector<size_t> outside = claude.outsideRequests;
            std::sort(outside.begin(), outside.end());
            outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
            return outside;
        }(),
        claude.insideRequests());
    for (const QByteArrayView line : UsageLogParsing::completeLines(bytes, 0).lines)
        parser.mergeClaudeLine(line, range, claude, 0, &reread);
    claude.totals();
    return 0;
}
