#pragma once

#include "models/agentplatform.h"

#include <QUrl>
#include <QWidget>

class ChatStore;
class DesktopServices;
class QPlainTextEdit;

// The middle of the chat page: the welcome for a new task, the setup guidance
// when the agent's program is missing, a loading state for imported history,
// or the active conversation's messages.
class ChatMessageArea final : public QWidget {
    Q_OBJECT
public:
    ChatMessageArea(ChatStore& store, DesktopServices& desktop, QWidget* parent = nullptr);

    // The page's draft state, read by the welcome.
    void setDraftProvider(AgentPlatform platform);
    void setProjectURL(const QUrl& projectURL);

Q_SIGNALS:
    // A starter card asks for this text in the composer.
    void draftRequested(const QString& text);

private:
    void reload();

    ChatStore& m_store;
    QPlainTextEdit* m_text;
};
