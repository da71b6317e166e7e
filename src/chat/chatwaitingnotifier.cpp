/*
 * Posts a notification when a chat gains an open request, by comparing the requests open now with
 * those of the previous look. The constructor records what is already open without telling it;
 * from then on sessionsChanged() runs check(), which posts for new keys and replaces the record.
 */
#include "chat/chatwaitingnotifier.h"

#include "chat/chatstore.h"
#include "chat/chatwaiting.h"
#include "platform/notifier.h"
#include "support/settings.h"

namespace {

const QString targetPrefix = QStringLiteral("chat:");

QString key(const QString& sessionId, const QString& requestId) { return sessionId + u'\n' + requestId; }

} // namespace

ChatWaitingNotifier::ChatWaitingNotifier(
    ChatStore& chat, Settings& settings, Notifier& notifier, Seen seen, QObject* parent)
    : QObject(parent)
    , m_chat(chat)
    , m_settings(settings)
    , m_notifier(notifier)
    , m_seen(std::move(seen))
{
    for (const ChatSession& session : m_chat.sessions()) {
        if (const auto open = session.openRequest())
            m_told.insert(key(session.id, open->request.id));
    }
    connect(&m_chat, &ChatStore::sessionsChanged, this, &ChatWaitingNotifier::check);
}

QString ChatWaitingNotifier::targetFor(const QString& sessionId) { return targetPrefix + sessionId; }

std::optional<QString> ChatWaitingNotifier::sessionFor(const QString& target)
{
    // A bare "chat:" names no chat and is refused like a foreign target.
    if (!target.startsWith(targetPrefix) || target.size() == targetPrefix.size())
        return std::nullopt;
    return target.mid(targetPrefix.size());
}

void ChatWaitingNotifier::check()
{
    QSet<QString> open;
    for (const ChatSession& session : m_chat.sessions()) {
        const auto request = session.openRequest();
        if (!request)
            continue;
        const QString id = key(session.id, request->request.id);
        // Recorded before the tests below: a request skipped because its chat is in view, or the
        // setting is off, counts as told and is not posted later.
        open.insert(id);
        if (m_told.contains(id) || (m_seen && m_seen(session.id))
            || !m_settings.boolValue(QStringLiteral("notifyOnAgentFinish"), true))
            continue;
        // Permission is asked for once per notifier, right before its first notification.
        if (!std::exchange(m_authorized, true))
            m_notifier.requestAuthorization();
        m_notifier.post(ChatWaiting::status(request->request),
            session.title() + QStringLiteral(": ") + ChatWaiting::sentence(session, *request, false),
            targetFor(session.id));
    }
    // Replaced, not added to, so the keys of closed requests do not pile up.
    m_told = open;
}
