#include "collectors/collectorparsing.h"

#include <cstddef>
#include <cstdint>

// The JSON reader behind the session files and the agents' own state files:
// a document, then the member look-ups the collectors make on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto root = CollectorParsing::parseDocument(bytes);
    if (!root)
        return 0;
    for (const std::string_view key : { "pid", "sessionId", "cwd", "startedAt", "name", "model" }) {
        const auto value = CollectorParsing::member(*root, key);
        CollectorParsing::string(value);
        CollectorParsing::number(value);
        CollectorParsing::truncatedInteger(value);
    }
    CollectorParsing::string(CollectorParsing::path(*root, { "message", "model" }));
    return 0;
}
