#pragma once

#include "chat/chatsession.h"
#include "ui/chat/chatmessagerow.h"
#include "ui/chat/chatvirtualcolumn.h"

#include <QHash>

#include <functional>
#include <vector>

// The conversation as a scrolling column of message rows, at most 900 px
// wide and centred, made only near the visible part. An update compares the
// new messages with the shown ones and touches only the rows whose message or
// context changed, and moves only the rows below a row whose height changed.
class ChatMessageList final : public ChatVirtualColumn {
    Q_OBJECT
public:
    using AgentWaits = std::function<bool(AgentPlatform)>;

    // `questionDrafts`: where half-answered questions are kept, by request id,
    // when they are to outlive the list; null: the list keeps them itself.
    ChatMessageList(std::function<void(const QUrl&)> linkHandler, ChatQuestionForm::Drafts* questionDrafts = nullptr,
        QWidget* parent = nullptr);

    void setSession(const ChatSession& session, const AgentWaits& agentWaits);
    QString sessionId() const { return m_sessionId; }
    int messageCount() const { return int(m_entries.size()); }

    // The row of a message, or null while it has not been made.
    ChatMessageRow* rowFor(const QString& messageId) const;
    // Scrolls to the card of the request and gives it the keyboard, its row
    // made first if it was not; false when the message holds no such card.
    bool showRequest(const QString& messageId, const QString& requestId);
    // Whether the user is in the card shown by showRequest(), its request
    // still open: the list does not follow the bottom away from it.
    bool isInShownRequest() const;

    static constexpr int maximumColumnWidth = 900;
    static constexpr int rowSpacing = 24;

Q_SIGNALS:
    void approveRequested(const PermissionRequest& request, const ApprovalDetails& details);
    void denyRequested(const PermissionRequest& request);

protected:
    size_t slotCount() const override { return m_entries.size(); }
    Slot& slotAt(size_t index) override { return m_entries[index]; }
    int estimateHeight(size_t index) const override;
    QWidget* makeRow(size_t index, QWidget* canvas) override;
    void rowMade(size_t index, QWidget* row) override;
    // The last row, and one holding an open request, stay made.
    bool keepsRow(size_t index) const override;
    bool rowIsGrowing(size_t index) const override;

private:
    struct Entry : Slot {
        ChatMessage message;
        ChatMessageRow::Context context;
        bool reveal = false; // fades in when its row is made
    };

    static bool holdsOpenRequest(const ChatMessage& message);

    std::function<void(const QUrl&)> m_linkHandler;
    QString m_sessionId;
    QString m_shownMessageId;
    QString m_shownRequestId;
    // Half-answered questions of every chat shown, by request id.
    ChatQuestionForm::Drafts m_ownDrafts;
    ChatQuestionForm::Drafts* m_drafts;
    std::vector<Entry> m_entries;
};
