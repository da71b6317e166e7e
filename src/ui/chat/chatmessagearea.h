#pragma once

#include "chat/chatrecords.h"
#include "chat/chatsession.h"
#include "chat/cliavailability.h"
#include "models/agentplatform.h"
#include "ui/chat/chatquestionform.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ChatBackendSetup;
class ChatMessageList;
class ChatStore;
class DesktopServices;
class PlatformIcon;
class QLabel;
class QStackedWidget;
class QAbstractButton;

// The middle of the chat page: the welcome for a new task, the setup guidance
// when the agent's program is missing, a loading state for imported history,
// or the active conversation's messages.
class ChatMessageArea final : public QWidget {
    Q_OBJECT
public:
    enum class State { Welcome, Setup, Loading, Ready, Conversation };
    // Whether an agent waits for the user's approval before it goes on.
    using ApprovalSupport = std::function<bool(AgentPlatform)>;

    struct Starter {
        QString symbol;
        QString title;
        QString detail;
        QString prompt;
    };
    static const QList<Starter>& starters();

    // `questionDrafts`: where half-answered questions are kept while the area
    // is replaced (another chat shown); null: the area keeps them itself.
    ChatMessageArea(ChatStore& store, DesktopServices& desktop, ChatQuestionForm::Drafts* questionDrafts = nullptr,
        QWidget* parent = nullptr);

    // The page's draft state, read by the welcome.
    void setDraftProvider(AgentPlatform platform);
    void setProjectURL(const QUrl& projectURL);
    // Claude's agent waits for answers; the one-process-per-turn agents do not.
    void setApprovalSupport(ApprovalSupport support);
    static bool defaultApprovalSupport(AgentPlatform platform);

    // The first rule that holds: no conversation → welcome; its program not
    // found → setup; its transcript still loading and no messages → loading;
    // no messages → ready; else the conversation. An unknown availability
    // (discovery not finished) does not count as "not found".
    static State chooseState(
        const std::optional<ChatSession>& session, const std::optional<CLIAvailability>& availability, bool hydrating);
    State state() const { return m_state; }

    ChatMessageList* messageList() const { return m_list; }
    ChatBackendSetup* setupView() const { return m_setup; }
    QList<QAbstractButton*> starterButtons() const { return m_starterButtons; }
    QString welcomeSubtitle() const;
    QString loadingTitle() const;
    QString readyTitle() const;
    QString readyDetail() const;

Q_SIGNALS:
    // A starter card asks for this text in the composer.
    void draftRequested(const QString& text);

private:
    QWidget* buildWelcome();
    QWidget* buildSetup();
    QWidget* buildLoading();
    QWidget* buildReady();
    void reload();
    void showState(State state);
    void respond(const PermissionRequest& request, bool approve, const ApprovalDetails& details);
    void retryDiscovery();
    void openLink(const QUrl& url);

    ChatStore& m_store;
    DesktopServices& m_desktop;
    ApprovalSupport m_approvalSupport;
    AgentPlatform m_draftProvider = AgentPlatform::Claude;
    QUrl m_projectURL;
    State m_state = State::Welcome;

    QStackedWidget* m_stack;
    // Welcome
    QWidget* m_welcome = nullptr;
    QWidget* m_welcomeCircle = nullptr;
    PlatformIcon* m_welcomeIcon = nullptr;
    QLabel* m_welcomeSubtitle = nullptr;
    QList<QAbstractButton*> m_starterButtons;
    // Setup
    QWidget* m_setupPage = nullptr;
    ChatBackendSetup* m_setup = nullptr;
    // Loading
    QWidget* m_loading = nullptr;
    QLabel* m_loadingTitle = nullptr;
    // Ready
    QWidget* m_ready = nullptr;
    PlatformIcon* m_readyIcon = nullptr;
    QLabel* m_readyTitle = nullptr;
    QLabel* m_readyDetail = nullptr;
    // Conversation
    ChatMessageList* m_list = nullptr;
    QString m_shownSessionId;
    qsizetype m_shownCount = 0;
    QList<ChatBlock> m_shownTail;
    bool m_listShown = false;
};
