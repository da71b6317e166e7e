/*
 * Reads a block's string payload and hashes a block by kind and payload together, in step with its
 * equality.
 */
#include "chat/chatblock.h"

QString ChatBlock::string() const
{
    const QString* text = std::get_if<QString>(&m_payload);
    return text ? *text : QString();
}

size_t qHash(const ChatBlock& block, size_t seed)
{
    seed = qHash(static_cast<int>(block.m_kind), seed);
    return std::visit([seed](const auto& payload) { return qHash(payload, seed); }, block.m_payload);
}
