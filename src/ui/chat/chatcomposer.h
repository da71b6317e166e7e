#pragma once

#include "chat/chatenums.h"
#include "models/agentplatform.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

class AppEvents;
class ChatDialogs;
class ChatMenuButton;
class ChatProjectPicker;
class ChatPromptEdit;
class ChatStore;
class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QVAnimatedValue;
class QVRevealBox;
struct ChatSession;

// The bottom of the chat page: the prompt editor, the file references and the
// controls that choose agent, mode and folder, with the send/stop button. It
// holds the draft of the next prompt; with no active conversation its first
// send starts one with the draft's agent, mode and folder.
class ChatComposer final : public QWidget {
    Q_OBJECT
public:
    ChatComposer(ChatStore& store, AppEvents& events, ChatDialogs& dialogs, QWidget* parent = nullptr);

    QString draft() const;
    void setDraft(const QString& text);
    AgentPlatform provider() const { return m_provider; }
    void setProvider(AgentPlatform provider);
    ChatMode mode() const { return m_mode; }
    void setMode(ChatMode mode);
    std::optional<QUrl> projectURL() const { return m_projectURL; }
    void setProjectURL(const std::optional<QUrl>& projectURL);
    QList<QUrl> attachments() const { return m_attachments; }
    void addAttachments(const QList<QUrl>& urls);
    void removeAttachment(const QUrl& url);
    void removeAllAttachments();

    // Ask: whether the draft may go to the store, which refuses it, saying
    // why, while the chat is busy.
    enum class SendWhileBusy { No, Ask };
    bool canSend(SendWhileBusy busy = SendWhileBusy::No) const;
    // Sends the draft when it may go; a refusal keeps it and says why.
    void send();
    void pickFiles();

    // The parts, for the page and for tests.
    ChatPromptEdit* editor() const { return m_editor; }
    QAbstractButton* sendButton() const { return m_send; }
    ChatMenuButton* attachmentButton() const { return m_attach; }
    ChatMenuButton* providerButton() const { return m_providerButton; }
    ChatMenuButton* modeButton() const { return m_modeButton; }
    ChatProjectPicker* projectPicker() const { return m_picker; }
    ChatMenuButton* projectLabel() const { return m_projectLabel; }
    QCheckBox* autoApplySwitch() const { return m_autoApply; }
    // The line above the card: the program's availability or a refused send.
    QString noticeText() const;
    QString summaryText() const;
    // The line above the card on what the agent left running after its turn.
    QString backgroundText() const;
    ChatMenuButton* backgroundStopButton() const { return m_backgroundStop; }
    // The line above the card on a request that background work waits on.
    QString waitingRequestText() const;
    ChatMenuButton* showRequestButton() const { return m_showRequest; }
    QList<QAbstractButton*> chipRemoveButtons() const;
    bool isShowingStop() const;

    QMenu* buildAttachmentMenu(QWidget* parent);
    QMenu* buildProviderMenu(QWidget* parent);
    QMenu* buildModeMenu(QWidget* parent);

Q_SIGNALS:
    void providerChanged(AgentPlatform provider);
    void projectURLChanged(const std::optional<QUrl>& projectURL);
    void modeChanged(ChatMode mode);
    // The user asks to see the card of the request that waits.
    void requestShown(const QString& messageId, const QString& requestId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ChatSession> session() const;
    AgentPlatform effectiveAgent() const;
    std::optional<QUrl> effectiveProjectURL() const;
    bool programFound(AgentPlatform platform) const;
    void refresh();
    void refreshChips();
    void activeSessionChanged();
    void draftEdited();
    void autoApplyToggled(bool on);
    void insertPrompt(const QString& text);
    void attachFile(const QUrl& url);
    void setRefusal(const QString& reason);

    ChatStore& m_store;
    AppEvents& m_events;
    ChatDialogs& m_dialogs;

    AgentPlatform m_provider = AgentPlatform::Claude;
    ChatMode m_mode = ChatMode::Ask;
    std::optional<QUrl> m_projectURL;
    QList<QUrl> m_attachments;
    QString m_refusal;
    // The refusal's reason is that the agent was busy: it goes with that.
    bool m_refusedWhileBusy = false;
    bool m_draftWasEmpty = true;

    QWidget* m_notice;
    QLabel* m_noticeIcon;
    QLabel* m_noticeText;
    QWidget* m_background;
    QLabel* m_backgroundText;
    ChatMenuButton* m_backgroundStop;
    QWidget* m_waiting;
    QLabel* m_waitingText;
    ChatMenuButton* m_showRequest;
    QWidget* m_summary;
    QVRevealBox* m_summaryBox;
    QWidget* m_summarySpinner;
    QLabel* m_summaryIcon;
    QLabel* m_summaryText;
    QWidget* m_card;
    ChatPromptEdit* m_editor;
    QVAnimatedValue* m_editorHeight;
    QScrollArea* m_strip;
    QVRevealBox* m_stripBox;
    QWidget* m_chips;
    QHBoxLayout* m_chipsLayout;
    ChatMenuButton* m_attach;
    ChatProjectPicker* m_picker;
    ChatMenuButton* m_projectLabel;
    ChatMenuButton* m_modeButton;
    QCheckBox* m_autoApply;
    ChatMenuButton* m_providerButton;
    QAbstractButton* m_send;
};
