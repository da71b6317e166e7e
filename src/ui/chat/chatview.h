#pragma once

#include "chat/chatenums.h"
#include "ui/chat/chatdialogs.h"
#include "ui/chat/chatquestionform.h"
#include "ui/dashboard/dashboardpageguard.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppEvents;
class AppStore;
class ChatComposer;
class ChatHeader;
class ChatMessageArea;
class ChatStore;
class ChatWorkspaceController;
class ChatWorkspaceResizeHandle;
class ChatWorkspaceView;
class DesktopServices;
class ErrorBanner;
class LogoutInhibitor;
class QVBoxLayout;
class QVariantAnimation;
class Settings;
class UnfinishedWork;

// The dashboard's chat page: the conversation (header, messages, composer)
// and, beside it while a pane is chosen and a conversation is active, the
// task workspace with a handle that sets its width. The page owns the
// workspace's controller and points its Git, terminal, files and run models
// at the active conversation's folder. The controller lives as long as the
// page: switching conversations keeps every project's unsaved file edits, so
// only destroying the page (askToLeave) asks about them.
class ChatView final : public QWidget, public DashboardPageGuard {
    Q_OBJECT
public:
    static inline const QString workspaceWidthKey = QStringLiteral("chatWorkspaceWidth");

    // `dialogs` null: the system's file dialogs and message boxes.
    ChatView(ChatStore& store, Settings& settings, AppEvents& events, DesktopServices& desktop, AppStore* appStore,
        std::unique_ptr<ChatDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~ChatView() override;

    std::optional<ChatToolKind> workspaceSelection() const { return m_workspaceSelection; }
    void toggleWorkspace(ChatToolKind kind);
    void closeWorkspace();
    bool isWorkspaceShown() const;

    // Asks before unsaved file edits of any project are thrown away.
    void askToLeave(QWidget* parent, QObject* context, std::function<void(bool)> done) override;
    // Where the Git pane records the commits, pushes and pulls that quitting lets finish.
    void setUnfinishedWork(UnfinishedWork* unfinished);
    // Holds the desktop's logout while unsaved edits or downloads would be lost.
    LogoutInhibitor* logoutInhibitor() const { return m_logoutHold; }

    ChatHeader* header() const { return m_header; }
    ChatComposer* composer() const { return m_composer; }
    ChatMessageArea* messageArea() const { return m_messageArea; }
    ChatWorkspaceResizeHandle* resizeHandle() const { return m_handle; }
    // What is wrong with the chat history file, above the composer; null when nothing is.
    ErrorBanner* historyBanner() const { return m_historyBanner; }
    ChatWorkspaceView* workspaceView() const { return m_workspaceView; }
    ChatWorkspaceController& workspace() const { return *m_workspace; }

    // Scrolls to the card of a request in the active conversation, wherever
    // it is, and gives it the keyboard; false when no card shows it.
    bool showRequest(const QString& messageId, const QString& requestId);
    // The same for what the active conversation waits on, once the page has
    // its size (it may have been opened just now).
    void showWaitingRequest();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void askToStopDownloads(QWidget* parent, QObject* context, std::function<void(bool)> done);
    void prepareDraftDefaults();
    void syncDraftConfiguration();
    void syncWorkspaceProject();
    void activeSessionChanged();
    void openWorkspaceRequested(std::optional<ChatToolKind> kind);
    void setWorkspaceSelection(std::optional<ChatToolKind> selection);
    void replaceMessageArea();
    void updateWorkspace();
    void layoutWorkspace();
    void animateReveal(double target);
    void revealSettled();
    void updateHistoryBanner();
    void updateLogoutHold();

    ChatStore& m_store;
    Settings& m_settings;
    AppEvents& m_events;
    DesktopServices& m_desktop;
    AppStore* m_appStore;
    std::unique_ptr<ChatDialogs> m_dialogs;
    ChatWorkspaceController* m_workspace;
    LogoutInhibitor* m_logoutHold;

    std::optional<ChatToolKind> m_workspaceSelection;
    // Half-answered questions, kept while one conversation gives way to another.
    ChatQuestionForm::Drafts m_questionDrafts;

    QWidget* m_conversation;
    QVBoxLayout* m_conversationLayout;
    ChatHeader* m_header;
    ChatMessageArea* m_messageArea = nullptr;
    ChatComposer* m_composer;
    ErrorBanner* m_historyBanner = nullptr;
    ChatWorkspaceResizeHandle* m_handle;
    ChatWorkspaceView* m_workspaceView;
    QWidget* m_workspaceVeil;
    // 0 closed, 1 open: the workspace slides in from the trailing edge.
    double m_reveal = 0;
    QPointer<QVariantAnimation> m_revealAnimation;
};
