#include "collectors/zevevrequests.h"

#include "fuzzsupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The request rule of Zevev rollouts: the first line names the parent, every
// other line's figures go through the replay match and the running total.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ZevevRequests;
    // A zstd input is a compressed rollout, decoded first.
    const QByteArray input = plainInput(data, size);
    const std::string_view buffer(input.constData(), size_t(input.size()));
    std::vector<std::string_view> lines;
    for (size_t start = 0; start <= buffer.size();) {
        const size_t feed = std::min(buffer.find('\n', start), buffer.size());
        lines.push_back(buffer.substr(start, feed - start));
        start = feed + 1;
    }
    FileState state;
    state.takeFirstLine(QByteArrayView(lines.front().data(), qsizetype(lines.front().size())));
    std::vector<Request> parent;
    for (const std::string_view line : lines) {
        if (const std::optional<Request> request = requestOf(line))
            parent.push_back(*request);
    }
    state.parent = std::make_shared<const Sequence>(parent);
    for (const std::string_view line : lines) {
        if (const std::optional<Request> request = requestOf(line))
            state.admit(*request);
    }
    return 0;
}
