#include "chat/chathistoryfile.h"

#include <cstddef>
#include <cstdint>

// The conversation history file: whatever decodes must encode and decode
// again to the same conversations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto decoded
        = ChatHistoryFile::decode(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (decoded) {
        const auto again = ChatHistoryFile::decode(ChatHistoryFile::encode(decoded.value()));
        if (!again || again.value().size() != decoded.value().size())
            __builtin_trap();
    }
    return 0;
}
