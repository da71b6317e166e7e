#pragma once

#include "chat/backends/oneshotchatbackend.h"

// Cursor's command-line agent: one "agent -p" run per turn with streamed
// JSON output, resuming the agent's chat when the conversation has one.
class CursorChatBackend final : public OneShotChatBackend {
    Q_OBJECT
public:
    explicit CursorChatBackend(const CLIDiscovery& discovery, QObject* parent = nullptr);
    ~CursorChatBackend() override;

    // `chatId` empty: a new chat.
    static QStringList commandLine(const QString& prompt, const QString& chatId, ChatMode mode, bool autoApply);
    // The events of one output line; while `chatId` is absent the first line
    // that names one sets it.
    static QList<ChatEvent> mapLine(const QJsonObject& line, std::optional<QString>& chatId);
    // The same within a turn whose earlier lines left `state`.
    static QList<ChatEvent> mapLine(const QJsonObject& line, std::optional<QString>& chatId, TurnState& state);

protected:
    QStringList arguments(
        const QString& prompt, const QString& providerSessionId, ChatMode mode, bool autoApply) const override;
    QList<ChatEvent> eventsForLine(
        const QJsonObject& line, std::optional<QString>& providerSessionId, TurnState& state) const override;
};
