#include "collectors/profilebytescan.h"
#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

// The long-period scan's byte reader: every matching line goes through the
// same field look-ups the trend scanner makes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ProfileByteScan;
    // A zstd input is a compressed rollout, decoded first.
    const QByteArray input = plainInput(data, size);
    const std::string_view buffer(input.constData(), size_t(input.size()));
    const auto visit = [](std::string_view text, Range line) {
        if (const auto stamp = jsonStringRange(timestampKey, line, text))
            iso8601Epoch(*stamp, text);
        if (const auto usage = jsonObjectRange(usageKey, line, text)) {
            jsonInt(inputTokensKey, *usage, text);
            jsonInt(outputTokensKey, *usage, text);
            jsonInt(cacheReadInputTokensKey, *usage, text);
            // A counter in range is the number the trend adds.
            if (const auto at = find(text, *usage, outputTokensKey)) {
                const Range value { *at + outputTokensKey.size(), usage->end };
                if (const std::optional<qint64> counter = jsonCounter(value, text);
                    counter && (*counter < 0 || *counter != jsonNumber(value, text)))
                    std::abort();
            }
            if (const auto member = topLevelMember("\"model\":", *usage, text))
                decimalValue(*member, text);
        }
        if (const auto last = jsonObjectRange(lastTokenUsageKey, line, text))
            topLevelMember(inputTokensKey, *last, text);
        findLast(text, line, "\"type\":");
    };
    emitMatchingCompleteLines(buffer, claudeAssistantNeedle, visit);
    emitMatchingCompleteLines(buffer, zevevTokenNeedle, visit);
    iso8601Epoch(Range { 0, size }, buffer);
    return 0;
}
