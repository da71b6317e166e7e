#pragma once

#include "chat/backends/oneshotchatbackend.h"

// The Zevev command-line agent: one "zevev exec --json" run per turn,
// resuming the agent's thread when the conversation has one.
class ZevevChatBackend final : public OneShotChatBackend {
    Q_OBJECT
public:
    explicit ZevevChatBackend(const CLIDiscovery& discovery, QObject* parent = nullptr);
    ~ZevevChatBackend() override;

    // `threadId` empty: a new thread.
    static QStringList commandLine(const QString& prompt, const QString& threadId, ChatMode mode);
    // The events of one output line; "thread.started" sets `threadId`.
    static QList<ChatEvent> mapLine(const QJsonObject& line, std::optional<QString>& threadId);
    // The same within a turn whose earlier lines left `state`.
    static QList<ChatEvent> mapLine(const QJsonObject& line, std::optional<QString>& threadId, TurnState& state);

protected:
    QStringList arguments(
        const QString& prompt, const QString& providerSessionId, ChatMode mode, bool autoApply) const override;
    QList<ChatEvent> eventsForLine(
        const QJsonObject& line, std::optional<QString>& providerSessionId, TurnState& state) const override;
    QString failureHint(const QString& errorOutput) const override;
    bool sessionGone(const QString& errorOutput) const override;

private:
    static QList<ChatEvent> mapLine(const QJsonObject& line, std::optional<QString>& threadId, TurnState* state);
};
