/*
 * Flattens a message to its text, and hashes it over the same five fields that equality compares.
 */
#include "chat/chatmessage.h"

QString ChatMessage::textContent() const
{
    QString text;
    for (const ChatBlock& block : blocks) {
        if (block.kind() == ChatBlock::Kind::Text)
            text += block.string();
    }
    return text;
}

size_t qHash(const ChatMessage& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.role, value.timestamp);
    // Block order feeds the hash, as it does list equality; qHashRangeCommutative would ignore it.
    seed = qHashRange(value.blocks.cbegin(), value.blocks.cend(), seed);
    return ChatHashing::hashOptional(value.platform, seed);
}
