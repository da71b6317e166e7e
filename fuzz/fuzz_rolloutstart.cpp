#include "collectors/agentlogformat.h"
#include "collectors/usagelogparsing.h"
#include "fuzzsupport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// When a rollout began, from its first bytes (plain or zstd-compressed, as
// Zevev leaves them): a time is only ever one that a "timestamp" of the
// first line spells, and the answer does not change with what follows the
// first line or with bytes past the head.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray plain = plainInput(data, size);
    const QByteArrayView head(plain);
    const std::optional<qint64> start = AgentLogFormat::rolloutStartMs(head);
    const qsizetype feed = head.indexOf('\n');
    const QByteArrayView firstLine = feed < 0 ? head : head.first(feed);
    if (AgentLogFormat::rolloutStartMs(firstLine) != start)
        std::abort();
    if (feed >= 0
        && AgentLogFormat::rolloutStartMs(
               QByteArray(firstLine.toByteArray() + "\n{\"timestamp\":\"2020-01-01T00:00:00Z\"}"))
            != start)
        std::abort();
    if (start) {
        const std::string_view line(firstLine.data(), size_t(firstLine.size()));
        if (line.find("\"timestamp\"") == std::string_view::npos || *start < 0)
            std::abort();
    }
    return 0;
}
