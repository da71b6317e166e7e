#include "chat/chathistoryfile.h"

#include <cstddef>
#include <cstdint>

// The conversation history: an older version's single file (read whole and
// chat by chat), a chat's own file (its first line and the whole of it) and
// the order file. Whatever decodes must encode and decode again to the same
// conversations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = ChatHistoryFile::decode(bytes);
    if (decoded) {
        const auto again = ChatHistoryFile::decode(ChatHistoryFile::encode(decoded.value()));
        if (!again || again.value().size() != decoded.value().size())
            __builtin_trap();
    }
    if (const auto each = ChatHistoryFile::decodeEach(bytes)) {
        if (decoded && (each.value().sessions != decoded.value() || !each.value().unreadable.isEmpty()))
            __builtin_trap();
        for (const ChatSession& session : each.value().sessions) {
            const auto whole = ChatHistoryFile::decodeChat(ChatHistoryFile::encodeChat(session));
            if (!whole || whole.value().messages.size() != session.messages.size())
                __builtin_trap();
        }
    }
    (void)ChatHistoryFile::describe(bytes);
    const qsizetype end = bytes.indexOf('\n');
    if (const auto head = ChatHistoryFile::decodeChatHead(end < 0 ? bytes : bytes.left(end)))
        (void)head.value().summary.title();
    if (const auto whole = ChatHistoryFile::decodeChat(bytes)) {
        const auto head = ChatHistoryFile::decodeChatHead(
            ChatHistoryFile::encodeChat(whole.value()).left(ChatHistoryFile::encodeChat(whole.value()).indexOf('\n')));
        if (!head || head.value().summary.title() != whole.value().title())
            __builtin_trap();
    }
    if (const auto order = ChatHistoryFile::decodeOrder(bytes)) {
        const auto again = ChatHistoryFile::decodeOrder(ChatHistoryFile::encodeOrder(order.value()));
        if (!again || again.value() != order.value())
            __builtin_trap();
    }
    return 0;
}
