#pragma once

#include "chat/chatmessage.h"
#include "models/agentplatform.h"
#include "ui/chat/chatquestionform.h"

#include <QWidget>

#include <functional>
#include <optional>

class ChatApprovalBanner;
class ChatCopyButton;
class ChatMarkdownView;
class ChatBlockSurface;
class QLabel;
class QVRevealBox;
class QVBoxLayout;

// One message of the conversation: the user's as a bubble on the right, any
// other as its blocks at full width with a working indicator while it
// streams. Block views are kept by position and updated in place, so an
// opened block stays open while the message grows. A message that gains many
// blocks at once (an agent's burst of tool calls, a long chat opened) gets
// their views a batch per pass of the event loop, in order, until each block
// has one. The views stand in groups of their own layout, so that a batch
// lays out its group and not every view made before it.
class ChatMessageRow final : public QWidget {
    Q_OBJECT
public:
    // What the row needs of its conversation.
    struct Context {
        bool isActivelyStreaming = false; // the conversation streams and this is its last message
        bool turnRunning = false; // streaming or awaiting approval, and this is its last message
        AgentPlatform platform = AgentPlatform::Claude; // the message's, else the conversation's
        bool agentWaitsForApproval = true;
        // Where half-answered questions are kept; none: not kept.
        ChatQuestionForm::Drafts* drafts = nullptr;
        friend bool operator==(const Context&, const Context&) = default;
    };

    explicit ChatMessageRow(std::function<void(const QUrl&)> linkHandler, QWidget* parent = nullptr);

    void setMessage(const ChatMessage& message, const Context& context);
    const ChatMessage& message() const { return m_message; }
    Context context() const { return m_context; }

    // The block views, in block order (empty for a user message); the first
    // blocks' only while views are still being made. A sub-agent's call shown
    // inside the call that started it has a hidden, empty one.
    QList<QWidget*> blockViews() const { return m_blockViews; }
    // Whether every block has its view.
    bool isComplete() const { return m_isUser || m_blockViews.size() == m_message.blocks.size(); }
    // The card of a request, its view made now if it was still to come.
    ChatApprovalBanner* bannerFor(const QString& requestId);

    // At most so many block views are made in one pass of the event loop.
    static constexpr int viewsPerPass = 16;
    // So many block views share one group.
    static constexpr int viewsPerGroup = 64;
    bool showsWorkingIndicator() const;
    bool showsNoResponse() const;
    bool isCopyBarVisible() const;
    ChatCopyButton* copyButton() const { return m_copyButton; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void approveRequested(const PermissionRequest& request, const ApprovalDetails& details);
    void denyRequested(const PermissionRequest& request);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUser();
    void buildAssistant();
    void updateUser();
    // Makes the views of the blocks before `until` that have none and updates
    // them, and those from `from` on.
    void updateAssistant(qsizetype from, qsizetype until);
    void makeMoreViews();
    void dropBlockView(QWidget* view);
    // The group of the view at `index`, made if it is the next one.
    QWidget* groupFor(qsizetype index);
    static QVBoxLayout* groupLayout(QWidget* group);
    struct Relations;
    void updateBlock(int index, const ChatBlock& block, const Relations& relations);
    // None: the hidden place of a call shown inside another.
    QWidget* makeBlockView(std::optional<ChatBlock::Kind> kind, QWidget* parent);
    void setHovered(bool hovered);
    void updateOverlays();
    void placeCopyInTabOrder();

    std::function<void(const QUrl&)> m_linkHandler;
    ChatMessage m_message;
    Context m_context;
    bool m_built = false;
    bool m_isUser = false;
    bool m_hovered = false;
    bool m_focusWithin = false;
    bool m_moreViewsPending = false;

    QVBoxLayout* m_layout;
    // User
    ChatBlockSurface* m_bubble = nullptr;
    ChatMarkdownView* m_bubbleText = nullptr;
    QLabel* m_userTime = nullptr;
    QVRevealBox* m_userTimeBox = nullptr;
    // Others
    QVBoxLayout* m_blocksLayout = nullptr;
    QList<QWidget*> m_blockViews;
    QList<QWidget*> m_groups;
    QList<std::optional<ChatBlock::Kind>> m_blockKinds;
    QWidget* m_working = nullptr;
    QLabel* m_noResponse = nullptr;
    QWidget* m_copyBar = nullptr;
    QVRevealBox* m_copyBox = nullptr;
    QLabel* m_copyTime = nullptr;
    ChatCopyButton* m_copyButton = nullptr;
};
