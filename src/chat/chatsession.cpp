/*
 * Derives what a chat shows from its stored fields: a one-line title, the time of its last
 * activity and the permission request that waits for an answer. Nothing is cached, so each call
 * reads the fields as they stand. The hash takes in the same fields as the defaulted equality.
 */
#include "chat/chatsession.h"

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ChatSession::title() const
{
    if (historyTitle && !historyTitle->isEmpty())
        return *historyTitle;
    for (const ChatMessage& message : messages) {
        if (message.role != ChatRole::User)
            continue;
        // A title is read at a glance: a pasted blob must not be carried
        // (and measured, elided) whole by every view that names the chat.
        constexpr qsizetype scanned = 1'000;
        constexpr qsizetype kept = 200;
        const QString text = message.textContent();
        QStringList lines;
        QString current;
        for (const QChar c : QStringView(text).left(scanned)) {
            if (isLineBreak(c)) {
                // Empty pieces are dropped, so a CR LF pair or a run of blank lines becomes one
                // space.
                if (!current.isEmpty())
                    lines.append(std::exchange(current, QString()));
            } else {
                current.append(c);
            }
        }
        if (!current.isEmpty())
            lines.append(current);
        QString title = lines.join(QLatin1Char(' ')).trimmed();
        if (title.size() > kept) {
            // A cut at 200 would split a surrogate pair whose first half is at index 199, so it
            // then falls at 199.
            title.truncate(title.at(kept - 1).isHighSurrogate() ? kept - 1 : kept);
            title += QChar(0x2026);
        }
        // The first user message decides alone: when its scanned part is blank, later ones are not
        // tried.
        return title.isEmpty() ? QStringLiteral("New task") : title;
    }
    return QStringLiteral("New task");
}

QDateTime ChatSession::lastActivityAt() const
{
    return messages.isEmpty() ? startedAt : messages.constLast().timestamp;
}

std::optional<ChatOpenRequest> ChatSession::openRequest() const
{
    const bool turnWaits = status == ChatSessionStatus::AwaitingApproval;
    const qsizetype count = messages.size();
    for (qsizetype n = 0; n < count; ++n) {
        // With three messages the index runs 2, 1, 0 while the turn waits, else 0, 1, 2.
        const ChatMessage& message = messages.at(turnWaits ? count - 1 - n : n);
        if (message.role == ChatRole::User)
            continue;
        // Blocks run forward either way, so a message's first open request wins.
        for (const ChatBlock& block : message.blocks) {
            if (const PermissionRequest* request = block.permissionRequest(); request && request->isOpen())
                return ChatOpenRequest { message.id, *request, !turnWaits };
        }
    }
    return std::nullopt;
}

size_t qHash(const ChatSession& value, size_t seed)
{
    using ChatHashing::hashOptional;
    // Equality picks up a new field by itself; this list does not.
    seed = qHashMulti(
        seed, value.id, value.platform, value.projectURL, value.mode, value.status, value.startedAt, value.autoApply);
    seed = hashOptional(value.providerSessionId, seed);
    seed = qHashRange(value.messages.cbegin(), value.messages.cend(), seed);
    seed = hashOptional(value.lastError, seed);
    seed = hashOptional(value.historySource, seed);
    seed = hashOptional(value.historyTitle, seed);
    return hashOptional(value.historyTranscriptURL, seed);
}
