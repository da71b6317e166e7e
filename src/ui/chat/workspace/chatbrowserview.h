#pragma once

#include "chat/workspace/chatbrowsermodel.h"
#include "models/localport.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QAuthenticator;
class QFrame;
class QWebEngineDownloadRequest;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVSymbolButton;
class QWebEngineView;

// The Browser pane: toolbar, loading line, quick links and one web view that
// lives as long as the pane. New development ports and addresses found in the
// conversation change the quick links in place; the page, its history and
// what the user typed into it stay.
class ChatBrowserView final : public QWidget {
    Q_OBJECT
public:
    explicit ChatBrowserView(ChatBrowserModel& model, QWidget* parent = nullptr);
    ~ChatBrowserView() override;

    void setDevelopmentPorts(const QList<LocalPort>& ports);
    void setDetectedURLs(const QList<QUrl>& urls);
    // The conversation's folder: its own servers come first among the links.
    void setProjectFolder(const QUrl& folder);

    QWebEngineView* webView() const { return m_web; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Engine;

    void rebuildQuickLinks();
    QList<LocalPort> shownPorts() const;
    void refresh();
    void askPermission(const QUrl& origin, int feature);
    void answerPermission(bool allow);
    void updatePermissionBar();
    void withdrawPermissionAsk(const QUrl& origin, int feature);
    void dropPermissionAsks();
    // The page's alert, confirm or prompt, shown in the pane; returns the
    // answer the page gets now (a confirm or prompt is cancelled).
    bool pageDialog(int kind, const QUrl& origin, const QString& message);
    void showNotice(const QString& text, bool offerBlock, std::function<void()> leave);
    void closeNotice();
    struct Download;
    // Whether the download is this pane's, and whether the user asked for it.
    std::optional<bool> ownsDownload(QWebEngineDownloadRequest* download) const;
    void startDownload(QWebEngineDownloadRequest* download);
    void answerDownload(bool save);
    void finishDownload(Download* download);
    // What a held download holds: the engine counts nothing while it waits.
    void checkHeld(Download* download);
    void checkHeldDownloads();
    // Every download leaves the list here: its request no longer reaches the
    // pane, which would otherwise hear of a download it has let go.
    void forgetDownloads(const std::function<bool(const Download&)>& which, bool dropHeldData);
    void forgetDownload(Download* download, bool dropHeldData);
    // The question open, or else the download shown last.
    Download* shownDownload() const;
    void updateDownloadBar();
    void refuseDownloads();
    void dismissDownloads();
    void askSignIn(const QUrl& url, QAuthenticator* authenticator);
    // Closes the sign-in form and forgets what was typed into it.
    void dropSignIn();

    ChatBrowserModel& m_model;
    // The model while it lives: the pane's downloads can still report to it
    // when the conversation's view ends, and the model may be gone by then.
    QPointer<ChatBrowserModel> m_liveModel;
    QList<LocalPort> m_ports;
    QList<QUrl> m_detectedURLs;
    // The links the strip shows, and the text of the welcome panel's button.
    std::optional<std::pair<QList<ChatBrowserModel::QuickLink>, QString>> m_shownLinks;
    QString m_projectFolder;
    QVSymbolButton* m_back;
    QVSymbolButton* m_forward;
    QVSymbolButton* m_refresh;
    QLineEdit* m_address;
    QLabel* m_secureIcon;
    QToolButton* m_actions;
    QPointer<QWidget> m_devTools;
    QList<QAction*> m_pageActions;
    QProgressBar* m_progress;
    QScrollArea* m_links;
    QWidget* m_linksRule;
    QHBoxLayout* m_linksRow;
    QStackedWidget* m_stack;
    QWidget* m_welcome;
    QToolButton* m_open;
    QWebEngineView* m_web;
    Engine* m_engine = nullptr;
    // What the page said, in the pane.
    QFrame* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QToolButton* m_blockDialogs = nullptr;
    QToolButton* m_leavePage = nullptr;
    QToolButton* m_dismissNotice = nullptr;
    std::function<void()> m_leave;
    QTimer* m_noticeUpdate = nullptr;
    QString m_pendingNotice;
    int m_dialogsInRow = 0;
    // Dialogs that came close upon each other: a page in a dialog loop is
    // stopped at the limit.
    static constexpr int dialogLoopLimit = 5;
    int m_dialogLoop = 0;
    std::chrono::steady_clock::time_point m_lastDialog;
    // The page's process: not answering, or ended.
    QFrame* m_processBar = nullptr;
    QLabel* m_processText = nullptr;
    QToolButton* m_stopPage = nullptr;
    QToolButton* m_reloadPage = nullptr;
    bool m_dialogsBlocked = false;
    bool m_leaveAllowed = false;
    // The downloads the pane asks about and saves, oldest first; the bar
    // shows the question open, or else the newest.
    QFrame* m_downloadBar = nullptr;
    QLabel* m_downloadText = nullptr;
    QToolButton* m_downloadSave = nullptr;
    QToolButton* m_downloadDiscard = nullptr;
    QToolButton* m_downloadDismiss = nullptr;
    QToolButton* m_downloadCancel = nullptr;
    QToolButton* m_downloadReveal = nullptr;
    QToolButton* m_downloadRefuse = nullptr;
    std::vector<std::unique_ptr<Download>> m_downloads;
    // The page's own downloads stopped while a question was open.
    int m_downloadsStopped = 0;
    // Downloads the user asked for beyond those that can wait their turn.
    int m_downloadsNotHeld = 0;
    QTimer* m_heldCheck = nullptr;
    int m_heldUnchanged = 0;
    // The user refused the page's further downloads: those that come are
    // counted, not asked about, until the page is left.
    bool m_downloadsRefused = false;
    int m_refusedDownloads = 0;
    // The page's requests for a device feature: one question per site and
    // feature, the first one shown, each with the times it was asked.
    struct PermissionAsk {
        QUrl origin;
        int feature = 0;
        int times = 1;
    };
    QFrame* m_permissionBar = nullptr;
    QLabel* m_permissionText = nullptr;
    QList<PermissionAsk> m_permissionAsks;
    // What the user answered for this page, by site and feature.
    QHash<std::pair<QUrl, int>, bool> m_permissionAnswers;
    QUrl m_permissionPage;
    // The address of the document on its way: the page shown changes to
    // another one when the address becomes this one.
    QUrl m_documentLoading;
    int m_permissionsRefused = 0; // asks refused by an earlier answer
    // Every site and feature this page asked for (bounded).
    QSet<std::pair<QUrl, int>> m_permissionsAsked;
    // What the page just left asked for, with the user's answer if there was
    // one, until the next page has loaded: its asks can still arrive then.
    QHash<std::pair<QUrl, int>, std::optional<bool>> m_leftPagePermissions;
    // A server's request to sign in, in the pane.
    QFrame* m_signIn = nullptr;
    QLabel* m_signInText = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_refuseSignIns = nullptr;
    QUrl m_signInURL;
    QString m_signInFor; // the origin and realm the form is open for
    // The site of the address the user typed in the address field, until the
    // page moves on by itself: its form alone takes the keyboard.
    QUrl m_typedSite;
    bool m_typing = false;
    bool m_signingIn = false;
    // The page moved on by itself while the form was open: the next form is
    // a new request.
    bool m_signInDropped = false;
    // The user cancelled a sign-in of this page, and then refused its others.
    bool m_signInCancelled = false;
    bool m_signInsRefused = false;
    struct Credentials {
        QString user;
        QString password;
        bool tried = false;
    };
    QHash<QString, Credentials> m_credentials;
    std::shared_ptr<bool> m_alertOpen = std::make_shared<bool>(false);
};
