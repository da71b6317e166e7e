#pragma once

#include "chat/chatsession.h"
#include "ui/chat/chatmessagerow.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <functional>
#include <vector>

class QVariantAnimation;

// The conversation as a scrolling column of message rows, at most 900 px
// wide and centred. Rows are made only when they come near the visible part
// and released again when they are far from it; rows not made take an
// estimated height, or the one they had when released. An update compares the new messages with the shown ones and
// touches only the rows whose message or context changed, and moves only the
// rows below a row whose height changed.
class ChatMessageList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    using AgentWaits = std::function<bool(AgentPlatform)>;

    ChatMessageList(std::function<void(const QUrl&)> linkHandler, QWidget* parent = nullptr);

    void setSession(const ChatSession& session, const AgentWaits& agentWaits);
    QString sessionId() const { return m_sessionId; }
    int messageCount() const { return int(m_entries.size()); }

    // The row of a message, or null while it has not been made.
    ChatMessageRow* rowFor(const QString& messageId) const;
    int builtRowCount() const;
    int contentHeight() const { return m_contentHeight; }
    bool isAtBottom() const;

    void scrollToBottom(bool animated);

    static constexpr int maximumColumnWidth = 900;
    static constexpr int rowSpacing = 24;

Q_SIGNALS:
    void approveRequested(const PermissionRequest& request);
    void denyRequested(const PermissionRequest& request);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        ChatMessage message;
        ChatMessageRow::Context context;
        int y = 0;
        int height = 0;
        ChatMessageRow* row = nullptr;
        bool reveal = false; // fades in when its row is made
    };

    int columnWidth() const;
    int columnX() const;
    int estimateHeight(const ChatMessage& message) const;
    int measure(Entry& entry) const;
    void build(Entry& entry);
    void placeFrom(size_t first);
    void materialize();
    void releaseFarRows();
    static bool holdsOpenRequest(const ChatMessage& message);
    void relayoutAll();
    void scheduleRelayout();
    void updateScrollRange();
    void positionCanvas();

    std::function<void(const QUrl&)> m_linkHandler;
    QWidget* m_canvas;
    QString m_sessionId;
    std::vector<Entry> m_entries;
    int m_contentHeight = 0;
    int m_laidOutWidth = -1;
    int m_laidOutX = -1;
    bool m_stickToBottom = true;
    bool m_relayoutPending = false;
    bool m_inLayout = false;
    QVariantAnimation* m_scrollAnimation;
};
