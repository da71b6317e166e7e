#include "collectors/usagelineparser.h"
#include "collectors/usagelogparsing.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

// Transcript and rollout lines as the day's usage reads them, and the
// date-time reader they rely on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static UsageLineParser parser;
    static const UsageLogParsing::DayRange range
        = UsageLogParsing::DayRange::containing(QDateTime(QDate(2025, 3, 7), QTime(12, 0), QTimeZone::utc()));
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    UsageLogParsing::internetDateTimeMs(std::string_view(reinterpret_cast<const char*>(data), size));
    UsageLogParsing::ClaudeDayUsage claude;
    UsageLogParsing::DayTotals zevev;
    ZevevRequests::FileState file;
    for (const QByteArrayView line : UsageLogParsing::completeLines(bytes, 0).lines) {
        parser.mergeClaudeLine(line, range, claude);
        parser.mergeZevevLine(line, range, file, zevev);
    }
    return 0;
}
