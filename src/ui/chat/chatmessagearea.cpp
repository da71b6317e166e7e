#include "ui/chat/chatmessagearea.h"

#include "chat/chatblock.h"
#include "chat/chatstore.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

ChatMessageArea::ChatMessageArea(ChatStore& store, DesktopServices&, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_text(new QPlainTextEdit(this))
{
    m_text->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    connect(&m_store, &ChatStore::sessionsChanged, this, &ChatMessageArea::reload);
    connect(&m_store, &ChatStore::activeSessionIDChanged, this, &ChatMessageArea::reload);
    reload();
}

void ChatMessageArea::setDraftProvider(AgentPlatform) { }

void ChatMessageArea::setProjectURL(const QUrl&) { }

void ChatMessageArea::reload()
{
    QString text;
    if (const auto id = m_store.activeSessionID()) {
        if (const ChatSession* session = m_store.session(*id)) {
            for (const ChatMessage& message : session->messages) {
                for (const ChatBlock& block : message.blocks) {
                    if (block.kind() == ChatBlock::Kind::Text)
                        text += block.string() + QStringLiteral("\n\n");
                }
            }
        }
    }
    m_text->setPlainText(text);
}
