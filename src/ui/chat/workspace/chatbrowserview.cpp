#include "ui/chat/workspace/chatbrowserview.h"

#include "chat/chatmarkdown.h"
#include "chat/workspace/browserwebview.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/downloadfiles.h"
#include "platform/filemanager.h"
#include "platform/paths.h"
#include "ui/chat/workspace/webpagewatchdog.h"
#include "ui/chat/workspace/workspacepanesupport.h"
#include "ui/components/handoff.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvmenupopup.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAction>
#include <QApplication>
#include <QAuthenticator>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <csignal>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// One profile for every Browser pane, kept on disk so that sign-ins survive.
QWebEngineProfile* browserProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(u"Vantrel"_s, qApp);
        profile->setPersistentStoragePath(QDir(Paths::appData()).filePath(u"Browser"_s));
        profile->setCachePath(QDir(Paths::appCache()).filePath(u"Browser"_s));
    }
    return profile;
}

QString featureName(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
        return u"use your microphone"_s;
    case QWebEnginePage::MediaVideoCapture:
        return u"use your camera"_s;
    case QWebEnginePage::MediaAudioVideoCapture:
        return u"use your camera and microphone"_s;
    case QWebEnginePage::Geolocation:
        return u"know your location"_s;
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return u"share your screen"_s;
    case QWebEnginePage::Notifications:
        return u"show notifications"_s;
    case QWebEnginePage::MouseLock:
        return u"lock and hide your mouse pointer"_s;
    default:
        return u"use a device feature"_s;
    }
}

BrowserWebView::LoadError::Domain errorDomain(QWebEngineLoadingInfo::ErrorDomain domain)
{
    switch (domain) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::FtpErrorDomain:
        return BrowserWebView::LoadError::Domain::Connection;
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return BrowserWebView::LoadError::Domain::Certificate;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return BrowserWebView::LoadError::Domain::Http;
    case QWebEngineLoadingInfo::InternalErrorDomain:
        return BrowserWebView::LoadError::Domain::Internal;
    default:
        return BrowserWebView::LoadError::Domain::Other;
    }
}

// The address of the document `url` shows, as the engine writes it.
QUrl documentAddress(QUrl url)
{
    url.setFragment(QString());
    if (url.path().isEmpty() && !url.host().isEmpty())
        url.setPath(u"/"_s);
    return url;
}

// The site a sign-in is for, as the user reads it: scheme, host and port.
QUrl signInOrigin(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// The Browser panes alive now.
int livePanes = 0;

// Where downloads are held until the user answers, one folder each.
QString heldDownloads() { return QDir(Paths::appCache()).filePath(u"Browser Downloads"_s); }
// The held folders of downloads still going on in this process.
QSet<QString>& heldFolders()
{
    static QSet<QString> folders;
    return folders;
}
void removeHeld(const QString& folder)
{
    heldFolders().remove(folder);
    QDir(folder).removeRecursively();
}
// What an earlier run (or a pane that ended) left behind.
void removeLeftOverDownloads()
{
    const QDir held(heldDownloads());
    for (const QString& name : held.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!heldFolders().contains(held.filePath(name)))
            QDir(held.filePath(name)).removeRecursively();
}
// Looks for what no download holds again a few times after one was dropped:
// a cancel that overtakes the engine's first move of the file into its folder
// leaves the file there after the engine has ended the download, with nothing
// more said.
constexpr int droppedCheckFirst = 250;
constexpr int droppedCheckLast = 8000;
void removeLeftOverDownloadsLater(int delay = droppedCheckFirst)
{
    QTimer::singleShot(delay, QCoreApplication::instance(), [delay] {
        removeLeftOverDownloads();
        if (delay < droppedCheckLast)
            removeLeftOverDownloadsLater(delay * 2);
    });
}
// Cancels `download` and removes what it held, now, once the engine has
// ended it, and again for a while after: the engine may still make its file.
void dropHeld(QWebEngineDownloadRequest* download)
{
    const QString folder = download->downloadDirectory();
    QObject::connect(
        download, &QWebEngineDownloadRequest::isFinishedChanged, download, [folder] { removeHeld(folder); });
    download->cancel();
    removeHeld(folder);
    removeLeftOverDownloadsLater();
}
// Held before the user answers, at most: the rest waits.
constexpr qint64 holdLimit = qint64(4) << 20;
// How often a held download is looked at while it may still grow: first
// often, then less and less.
constexpr int heldCheckFirst = 20;
constexpr int heldCheckLast = 500;
// Downloads the user asked for that wait for an answer, at most.
constexpr std::ptrdiff_t queuedDownloads = 8;
// Set on a download a pane took, so that no other pane takes it too.
constexpr char downloadTaken[] = "vantrelDownloadTaken";

// The addresses the page's frames asked for last, and whether the user asked
// for each. A download names no page the pane can trust (the engine's page()
// of a download whose page closed or went away reads a page that is gone):
// the pane knows its own downloads by what its own page asked for. The user
// asked for an address typed or chosen in the pane; the page (its links, its
// scripts, the windows it opens) asks for the rest: nothing tells a click on
// a link from a script that moves the page just after any click.
class PageRequests final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const auto type = info.resourceType();
        if (type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame
            && type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
            return;
        bool user = false;
        switch (info.navigationType()) {
        case QWebEngineUrlRequestInfo::NavigationTypeTyped:
            user = type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
            // A window the page opened is loaded in the view as if typed.
            if (user && m_opened.removeOne(info.requestUrl()))
                user = false;
            break;
        case QWebEngineUrlRequestInfo::NavigationTypeRedirect:
            user = m_lastWasUser;
            break;
        default:
            break;
        }
        m_lastWasUser = user;
        m_urls.append({ info.requestUrl(), user });
        if (m_urls.size() > limit)
            m_urls.removeFirst();
    }
    // Whether the page asked for `url`, and then whether the user did; it is taken once.
    std::optional<bool> take(const QUrl& url)
    {
        for (qsizetype i = m_urls.size() - 1; i >= 0; --i) {
            if (m_urls.at(i).first == url) {
                const bool user = m_urls.at(i).second;
                m_urls.removeAt(i);
                return user;
            }
        }
        return std::nullopt;
    }
    // The page opened a window at `url`, which the view loads itself.
    void windowOpened(const QUrl& url)
    {
        m_opened.append(url);
        if (m_opened.size() > limit)
            m_opened.removeFirst();
    }

private:
    static constexpr qsizetype limit = 64;
    QList<std::pair<QUrl, bool>> m_urls;
    QList<QUrl> m_opened;
    bool m_lastWasUser = false;
};

// Tells `watchdog` of the user's input in the page: it asks a page in use
// more often than a still one.
class UserInput final : public QObject {
public:
    UserInput(QWidget* view, WebPageWatchdog* watchdog)
        : QObject(view)
        , m_watchdog(watchdog)
    {
        view->installEventFilter(this);
        for (QWidget* child : view->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            if (m_watchdog)
                m_watchdog->pageUsed();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The page's, which goes before the view's last widgets do.
    QPointer<WebPageWatchdog> m_watchdog;
};

// Answers the page's own dialogs at once, without a box of its own or a
// loop that waits: `dialog` shows them in the pane and gives the answer.
// Pages that ask for a new window open in this view, after its history;
// a file input gets no file and `filesAsked` says so in the pane.
class WorkspacePage final : public QWebEnginePage {
public:
    enum class Dialog { Alert, Confirm, Prompt };
    using DialogHandler = std::function<bool(Dialog, const QUrl& origin, const QString& message)>;

    WorkspacePage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            // The window would replace the page the user asked for: the
            // page's own windows wait for nothing, and are dropped.
            if (userNavigating && userNavigating())
                return;
            m_requests->windowOpened(request.requestedUrl());
            load(request.requestedUrl());
        });
        m_requests = new PageRequests(this);
        setUrlRequestInterceptor(m_requests);
    }

    DialogHandler dialog;
    std::function<void()> filesAsked;
    // Whether a navigation the user asked for is on its way.
    std::function<bool()> userNavigating;
    PageRequests* requests() const { return m_requests; }

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl& origin, const QString& message) override { ask(Dialog::Alert, origin, message); }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        return ask(Dialog::Confirm, origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString&, QString*) override
    {
        return ask(Dialog::Prompt, origin, message);
    }
    // The engine's own chooser would be modal and hold the app in a loop of
    // its own while the page, the pane or the app goes; a page's file input
    // gets no file, as if the user cancelled.
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override
    {
        if (filesAsked)
            filesAsked();
        return {};
    }

private:
    bool ask(Dialog kind, const QUrl& origin, const QString& message)
    {
        return dialog ? dialog(kind, origin, message) : false;
    }

    PageRequests* m_requests = nullptr;
};

// The Developer Tools' own page. The engine's file chooser (the tools import
// a profile or a HAR through a file input) and its boxes for the tools'
// alerts and questions would each run a loop of their own while the pane or
// the app goes: a file input gets no file, an alert is passed over and a
// question is answered no.
class ToolsPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
};

QVSymbolButton* toolButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QVSymbolButton(symbol, QVPalette::secondary(), 13, QSize(25, 25), parent);
    button->setToolTip(name);
    button->setAccessibleName(name);
    qvHover(button, 6);
    return button;
}

QWidget* hairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(u"background: %1;"_s.arg(QVCanvas::hairline().name(QColor::HexArgb)));
    return line;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

} // namespace

// The web engine behind the model's view interface.
class ChatBrowserView::Engine final : public BrowserWebView {
public:
    explicit Engine(QWebEngineView* view)
        : BrowserWebView(view)
        , m_view(view)
    {
        m_page = new WorkspacePage(browserProfile(), view);
        m_page->userNavigating = [this] { return m_userNavigating; };
        auto* page = m_page;
        view->setPage(page);
        const auto changed = [this] { Q_EMIT stateChanged(); };
        connect(page, &QWebEnginePage::urlChanged, this, changed);
        connect(page, &QWebEnginePage::titleChanged, this, changed);
        m_watchdog = new WebPageWatchdog(page, this);
        // An answer shows the page did not hang only once the navigation has
        // gone through: a page may answer and then start a script that keeps
        // the navigation from ever committing.
        connect(m_watchdog, &WebPageWatchdog::answered, this, [this] {
            if (!m_waitingAction || m_loading)
                return;
            // Without a load since, the action was no navigation (Stop, Back at the start); a
            // second answer is a page that keeps answering.
            if (wentThrough(*m_waitingAction) || ++m_waitingAction->idleAnswers >= 2)
                m_waitingAction.reset();
        });
        connect(m_watchdog, &WebPageWatchdog::stoppedAnswering, this, [this] {
            if (std::optional<Action> waiting = std::exchange(m_waitingAction, std::nullopt))
                endProcess(std::move(waiting->next), waiting->stoppedText);
        });
        connect(page, &QWebEnginePage::renderProcessTerminated, this, &Engine::terminated);
        connect(page, &QWebEnginePage::loadStarted, this, [this] {
            if (m_waitingAction)
                m_waitingAction->started = true;
            m_failureMuted = false;
            m_userNavigation = nullptr;
            m_userLoadAsked = false;
            m_loading = true;
            m_progress = 0;
            Q_EMIT stateChanged();
        });
        connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) {
            m_progress = percent / 100.0;
            Q_EMIT stateChanged();
        });
        connect(page, &QWebEnginePage::loadFinished, this, [this] {
            if (m_waitingAction && wentThrough(*m_waitingAction))
                m_waitingAction.reset();
            m_loading = false;
            // The end of a load the user's started after, not of the user's.
            if (!m_userLoadAsked)
                m_paneNavigation = false;
            m_progress = 1;
            Q_EMIT stateChanged();
        });
        // The loading info names the page that failed and why; a stopped load
        // is the user's choice, not a failure.
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            // The user's navigation ends with its own load, known by its
            // address: the end of a load it cut short is not its end.
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus
                && documentAddress(info.url()) == m_userTarget)
                userNavigationAnswered();
            if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || m_failureMuted)
                return;
            // A status page with a body of its own is shown, not reported;
            // neither is the answer to a sign-in the pane now asks for.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && !info.isErrorPage())
                return;
            if (!m_signInURL.isEmpty() && info.url() == std::exchange(m_signInURL, QUrl()))
                return;
            Q_EMIT loadFailed(
                info.url(), LoadError { errorDomain(info.errorDomain()), info.errorCode(), info.errorString() });
        });
    }

    QUrl url() const override { return m_view->url(); }
    QString title() const override
    {
        // The engine reports the address as the title until the page names itself.
        const QString title = m_view->title();
        return title == m_view->url().toString(QUrl::RemoveScheme).mid(2) || title == m_view->url().toString()
            ? QString()
            : title;
    }
    bool canGoBack() const override { return m_view->history()->canGoBack(); }
    bool canGoForward() const override { return m_view->history()->canGoForward(); }
    bool isLoading() const override { return m_loading; }
    double progress() const override { return m_progress; }
    void load(const QUrl& url) override
    {
        asked(url);
        act(url, [view = m_view, url] { view->load(url); });
    }
    void back() override
    {
        const QUrl url = m_view->history()->backItem().url();
        asked(url);
        act(url, [view = m_view] { view->back(); });
    }
    void forward() override
    {
        const QUrl url = m_view->history()->forwardItem().url();
        asked(url);
        act(url, [view = m_view] { view->forward(); });
    }
    // Told of the document the user asks for, before the engine reports its
    // address: for these it may do so before the load starts.
    std::function<void(const QUrl&)> documentAsked;
    void reload() override
    {
        act(m_view->url(), [view = m_view] { view->reload(); });
    }
    // A page that does not answer cannot stop itself: its process ends.
    void stop() override
    {
        userNavigationAnswered();
        if (!m_watchdog->isAnswering()) {
            endProcess(nullptr, u"This page was stopped."_s);
            return;
        }
        m_view->stop();
        m_waitingAction = Action { nullptr, u"This page was stopped."_s, committedAt() };
        m_watchdog->checkNow();
    }
    void snapshot(SnapshotHandler handler) override
    {
        const QImage image = m_view->grab().toImage();
        if (image.isNull()) {
            handler({}, u"The page snapshot could not be created."_s);
            return;
        }
        WorkspacePaneSupport::encodePNG(image, this, [handler](const QByteArray& png) {
            handler(png, png.isEmpty() ? u"The page snapshot could not be created."_s : QString());
        });
    }

    WorkspacePage* page() const { return m_page; }
    WebPageWatchdog* watchdog() const { return m_watchdog; }
    // Ends the page's render process; then `next` runs, or, without one, the
    // pane says `stoppedText`.
    void endProcess(std::function<void()> next, const QString& stoppedText)
    {
        m_waitingAction.reset();
        const qint64 pid = m_page->renderProcessPid();
        if (pid <= 0 || ::kill(pid_t(pid), SIGKILL) != 0) {
            if (next)
                next();
            return;
        }
        m_ending = Action { std::move(next), stoppedText };
    }

    // What the pane shows when the page's process ends: `text`, and whether
    // the end was asked for.
    std::function<void(const QString& text, bool onPurpose)> processEnded;
    // The navigation the user asked for that has not started yet: a page
    // that asks before it is left is asked about this one.
    std::function<void()> takeUserNavigation() { return std::exchange(m_userNavigation, nullptr); }
    // The load of `url` is answered by a sign-in request in the pane.
    void expectSignIn(const QUrl& url) { m_signInURL = url; }
    // Whether the navigation the engine asks about now is one the user asked
    // for from the pane; it is told once.
    bool takePaneNavigation() { return std::exchange(m_paneNavigation, false); }
    // Whether a navigation the user asked for (from the pane, or by following
    // a link) is on its way: until its page arrives, asks the user to sign
    // in, or its load ends.
    bool isUserNavigating() const { return m_userNavigating; }
    void userNavigationAnswered()
    {
        m_userNavigating = false;
        m_userTarget.clear();
    }
    // The user's navigation was sent on to `url`.
    void userRedirected(const QUrl& url)
    {
        if (m_userNavigating)
            m_userTarget = documentAddress(url);
    }

private:
    void asked(const QUrl& url)
    {
        if (documentAsked)
            documentAsked(url);
    }

    struct Action {
        std::function<void()> next;
        QString stoppedText;
        QDateTime shownSince {}; // when the page shown at the action was committed
        bool started = false; // a load began since the action
        int idleAnswers = 0; // answers while nothing loaded
    };

    // The user's navigation; on a page that does not answer, after its
    // process ended. One asked of a page not yet known to hang waits for
    // the page's next answer, or for the page to be found not answering.
    void act(const QUrl& target, std::function<void()> navigation)
    {
        auto go = [this, target, navigation] { navigate(target, navigation); };
        if (!m_watchdog->isAnswering()) {
            endProcess(go, QString());
            return;
        }
        m_waitingAction = Action { go, QString(), committedAt() };
        go();
        m_watchdog->checkNow();
    }
    // Asked of a page still loading, the navigation joins that load: the
    // engine reports no start of its own, and the end it reports may be the
    // old page's. A page committed since the action tells them apart.
    bool wentThrough(const Action& action) const { return action.started || committedAt() != action.shownSince; }
    // Every commit stamps the history entry it shows, a return to an earlier one too.
    QDateTime committedAt() const { return m_view->history()->currentItem().lastVisited(); }
    void navigate(const QUrl& target, std::function<void()> navigation)
    {
        m_userNavigation = [this, target, navigation] { navigate(target, navigation); };
        m_userLoadAsked = true;
        m_paneNavigation = true;
        m_userNavigating = true;
        m_userTarget = documentAddress(target);
        navigation();
    }
    void terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
    {
        m_loading = false;
        m_failureMuted = true;
        Q_EMIT stateChanged();
        if (std::optional<Action> ending = std::exchange(m_ending, std::nullopt)) {
            if (ending->next)
                // Not from inside the engine's own report of the end.
                QTimer::singleShot(0, this, std::move(ending->next));
            else if (processEnded)
                processEnded(ending->stoppedText, true);
            return;
        }
        if (!processEnded)
            return;
        switch (status) {
        case QWebEnginePage::CrashedTerminationStatus:
            processEnded(u"The page's process crashed."_s, false);
            break;
        case QWebEnginePage::KilledTerminationStatus:
            processEnded(u"The page's process was killed; it may have run out of memory."_s, false);
            break;
        case QWebEnginePage::AbnormalTerminationStatus:
            processEnded(u"The page's process ended unexpectedly (exit status %1)."_s.arg(exitCode), false);
            break;
        default:
            processEnded(u"The page's process ended."_s, false);
        }
    }

    QWebEngineView* m_view;
    WorkspacePage* m_page = nullptr;
    WebPageWatchdog* m_watchdog = nullptr;
    std::optional<Action> m_waitingAction;
    std::optional<Action> m_ending;
    // After a process end the engine reports the load it cut off as failed:
    // the end is what the pane shows.
    bool m_failureMuted = false;
    std::function<void()> m_userNavigation;
    bool m_userLoadAsked = false;
    bool m_paneNavigation = false;
    // From the user's navigation until its load ends.
    bool m_userNavigating = false;
    // The document the user's navigation is for.
    QUrl m_userTarget;
    QUrl m_signInURL;
    bool m_loading = false;
    double m_progress = 0;
};

struct ChatBrowserView::Download {
    QPointer<QWebEngineDownloadRequest> request;
    QString name; // the safe name it is saved under
    QString site;
    QString staging; // where it is held until the answer
    QString saved; // the saved file, once moved into the downloads folder
    QString error;
    qint64 held = 0; // what arrived while it waited
    bool asking = true;
    bool wanted = false;
    bool userAsked = false;
    // It grew past what is held before an answer and was let go.
    bool lost = false;
};

ChatBrowserView::ChatBrowserView(ChatBrowserModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_liveModel(&model)
{
    setObjectName(u"ChatBrowserView"_s);
    setAccessibleName(u"Browser"_s);
    ++livePanes;
    removeLeftOverDownloads();
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QVCanvas::canvas());
    setPalette(background);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(38);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(5);
    m_back = toolButton(u"chevron.left"_s, u"Back"_s, toolbar);
    m_forward = toolButton(u"chevron.right"_s, u"Forward"_s, toolbar);
    m_refresh = toolButton(u"arrow.clockwise"_s, u"Reload"_s, toolbar);
    // The page's security icon and the text, on one rounded field.
    auto* field = new QFrame(toolbar);
    field->setObjectName(u"addressField"_s);
    field->setFixedHeight(27);
    field->setStyleSheet(u"QFrame#addressField { background: rgba(255,255,255,12); border: 1px solid %1;"
                         " border-radius: 7px; }"_s.arg(QVCanvas::hairline().name(QColor::HexArgb)));
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(8, 0, 8, 0);
    fieldRow->setSpacing(6);
    m_secureIcon = new QLabel(field);
    m_secureIcon->setFixedSize(12, 12);
    fieldRow->addWidget(m_secureIcon);
    m_address = new QLineEdit(field);
    m_address->setPlaceholderText(u"Address or search"_s);
    m_address->setAccessibleName(u"Address"_s);
    m_address->setFont(QVFont::system(12));
    m_address->setFrame(false);
    m_address->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; }"_s);
    fieldRow->addWidget(m_address, 1);
    m_actions = new QToolButton(toolbar);
    m_actions->setIcon(QVIcons::icon(u"ellipsis"_s, QVPalette::secondary(), 14));
    m_actions->setToolTip(u"More"_s);
    m_actions->setAccessibleName(u"More"_s);
    m_actions->setAutoRaise(true);
    m_actions->setFixedSize(25, 25);
    auto* menu = new QMenu(m_actions);
    QVMenuPopup::attach(m_actions, menu);
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_refresh);
    row->addWidget(field, 1);
    row->addWidget(m_actions);
    column->addWidget(toolbar);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    m_progress->setAccessibleName(u"Loading"_s);
    m_progress->setStyleSheet(
        u"QProgressBar { border: none; background: transparent; } QProgressBar::chunk { background: %1; }"_s.arg(
            QVTheme::accent().name()));
    column->addWidget(m_progress);
    column->addWidget(hairline(this));

    m_links = new QScrollArea(this);
    m_links->setObjectName(u"quickLinks"_s);
    m_links->setAccessibleName(u"Quick links"_s);
    // Its links take the keyboard; the strip itself is no stop of its own.
    m_links->setFocusPolicy(Qt::NoFocus);
    m_links->setFixedHeight(36);
    m_links->setFrameShape(QFrame::NoFrame);
    m_links->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_links->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_links->setWidgetResizable(true);
    auto* strip = new QWidget(m_links);
    m_linksRow = new QHBoxLayout(strip);
    m_linksRow->setContentsMargins(9, 6, 9, 6);
    m_linksRow->setSpacing(6);
    m_linksRow->addStretch();
    m_links->setWidget(strip);
    column->addWidget(m_links);
    m_linksRule = hairline(this);
    column->addWidget(m_linksRule);

    // The bars that stand for the page's own dialogs, its downloads and a
    // server's sign-in: inside the pane, never over the window.
    const auto bar = [this, column](const QString& name) {
        auto* frame = new QFrame(this);
        frame->setObjectName(name);
        frame->setAccessibleName(name == u"pageNotice"_s ? u"Page message"_s
                : name == u"pageProcess"_s               ? u"Page state"_s
                : name == u"download"_s                  ? u"Download"_s
                : name == u"permission"_s                ? u"Permission"_s
                                                         : u"Sign in"_s);
        frame->setStyleSheet(u"QFrame#%1 { background: rgba(255,255,255,10); border-bottom: 1px solid %2; }"_s.arg(
            name, QVCanvas::hairline().name(QColor::HexArgb)));
        frame->hide();
        column->addWidget(frame);
        return frame;
    };
    const auto barButton = [](const QString& text, QWidget* parent) {
        auto* button = new QToolButton(parent);
        button->setText(text);
        button->setAccessibleName(text);
        button->setFont(QVFont::system(11, QFont::Medium));
        button->setStyleSheet(
            u"QToolButton { background: rgba(255,255,255,18); border: none; border-radius: 6px; padding: 3px 9px; }"
            " QToolButton:hover { background: rgba(255,255,255,30); }"_s);
        return button;
    };
    const auto barText = [](QWidget* parent) {
        auto* text = label(QString(), QVFont::system(12), parent);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return text;
    };

    // A bar of text over a row of controls.
    const auto textBar = [&bar, &barText](const QString& name, QLabel** text) {
        QFrame* frame = bar(name);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(6);
        *text = barText(frame);
        column->addWidget(*text);
        return std::pair { frame, column };
    };

    QVBoxLayout* noticeColumn = nullptr;
    std::tie(m_notice, noticeColumn) = textBar(u"pageNotice"_s, &m_noticeText);
    auto* noticeRow = new QHBoxLayout();
    noticeRow->addStretch(1);
    m_blockDialogs = barButton(u"Block dialogs from this page"_s, m_notice);
    m_leavePage = barButton(u"Leave page"_s, m_notice);
    m_dismissNotice = barButton(u"Dismiss"_s, m_notice);
    noticeRow->addWidget(m_blockDialogs);
    noticeRow->addWidget(m_leavePage);
    noticeRow->addWidget(m_dismissNotice);
    noticeColumn->addLayout(noticeRow);
    connect(m_blockDialogs, &QAbstractButton::clicked, this, [this] {
        m_dialogsBlocked = true;
        closeNotice();
    });
    connect(m_leavePage, &QAbstractButton::clicked, this, [this] {
        const auto leave = std::exchange(m_leave, nullptr);
        closeNotice();
        if (leave) {
            m_leaveAllowed = true;
            leave();
        }
    });
    connect(m_dismissNotice, &QAbstractButton::clicked, this, &ChatBrowserView::closeNotice);
    m_noticeUpdate = new QTimer(this);
    m_noticeUpdate->setSingleShot(true);
    m_noticeUpdate->setInterval(250);
    connect(m_noticeUpdate, &QTimer::timeout, this, [this] { m_noticeText->setText(m_pendingNotice); });

    // The page's process: not answering, or ended.
    // A bar of text beside its controls.
    const auto rowBar = [&bar, &barText](const QString& name, QLabel** text) {
        QFrame* frame = bar(name);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 6, 12, 6);
        *text = barText(frame);
        row->addWidget(*text, 1);
        return std::pair { frame, row };
    };
    QHBoxLayout* processRow = nullptr;
    std::tie(m_processBar, processRow) = rowBar(u"pageProcess"_s, &m_processText);
    m_stopPage = barButton(u"Stop page"_s, m_processBar);
    m_reloadPage = barButton(u"Reload"_s, m_processBar);
    auto* processClose = barButton(u"Dismiss"_s, m_processBar);
    processRow->addWidget(m_stopPage);
    processRow->addWidget(m_reloadPage);
    processRow->addWidget(processClose);
    connect(m_stopPage, &QAbstractButton::clicked, this, [this] { m_engine->stop(); });
    connect(m_reloadPage, &QAbstractButton::clicked, this, [this] {
        m_processBar->hide();
        m_model.refreshOrStop();
    });
    connect(processClose, &QAbstractButton::clicked, m_processBar, &QWidget::hide);

    QHBoxLayout* downloadRow = nullptr;
    std::tie(m_downloadBar, downloadRow) = rowBar(u"download"_s, &m_downloadText);
    m_downloadSave = barButton(u"Save"_s, m_downloadBar);
    m_downloadDiscard = barButton(u"Discard"_s, m_downloadBar);
    m_downloadRefuse = barButton(u"Refuse downloads from this page"_s, m_downloadBar);
    downloadRow->addWidget(m_downloadSave);
    downloadRow->addWidget(m_downloadDiscard);
    downloadRow->addWidget(m_downloadRefuse);
    connect(m_downloadRefuse, &QAbstractButton::clicked, this, &ChatBrowserView::refuseDownloads);
    connect(m_downloadSave, &QAbstractButton::clicked, this, [this] { answerDownload(true); });
    connect(m_downloadDiscard, &QAbstractButton::clicked, this, [this] { answerDownload(false); });
    m_downloadCancel = barButton(u"Cancel download"_s, m_downloadBar);
    m_downloadReveal = barButton(u"Show in File Manager"_s, m_downloadBar);
    m_downloadDismiss = barButton(u"Dismiss"_s, m_downloadBar);
    auto* downloadClose = m_downloadDismiss;
    downloadRow->addWidget(m_downloadCancel);
    downloadRow->addWidget(m_downloadReveal);
    downloadRow->addWidget(downloadClose);
    connect(m_downloadCancel, &QAbstractButton::clicked, this, [this] {
        if (Download* shown = shownDownload(); shown && shown->request)
            shown->request->cancel();
    });
    connect(m_downloadReveal, &QAbstractButton::clicked, this, [this] {
        if (Download* shown = shownDownload(); shown && !shown->saved.isEmpty())
            HandOff::reveal(shown->saved, this);
    });
    connect(downloadClose, &QAbstractButton::clicked, this, &ChatBrowserView::dismissDownloads);
    m_heldCheck = new QTimer(this);
    m_heldCheck->setInterval(heldCheckLast);
    connect(m_heldCheck, &QTimer::timeout, this, &ChatBrowserView::checkHeldDownloads);

    QHBoxLayout* permissionRow = nullptr;
    std::tie(m_permissionBar, permissionRow) = rowBar(u"permission"_s, &m_permissionText);
    auto* allowFeature = barButton(u"Allow"_s, m_permissionBar);
    auto* denyFeature = barButton(u"Deny"_s, m_permissionBar);
    permissionRow->addWidget(allowFeature);
    permissionRow->addWidget(denyFeature);
    connect(allowFeature, &QAbstractButton::clicked, this, [this] { answerPermission(true); });
    connect(denyFeature, &QAbstractButton::clicked, this, [this] { answerPermission(false); });

    QVBoxLayout* signInColumn = nullptr;
    std::tie(m_signIn, signInColumn) = textBar(u"signIn"_s, &m_signInText);
    auto* fields = new QHBoxLayout();
    m_user = new QLineEdit(m_signIn);
    m_user->setPlaceholderText(u"User name"_s);
    m_user->setAccessibleName(u"User name"_s);
    m_password = new QLineEdit(m_signIn);
    m_password->setPlaceholderText(u"Password"_s);
    m_password->setAccessibleName(u"Password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    auto* signInButton = barButton(u"Sign In"_s, m_signIn);
    auto* signInCancel = barButton(u"Cancel"_s, m_signIn);
    m_refuseSignIns = barButton(u"Refuse sign-ins from this page"_s, m_signIn);
    m_refuseSignIns->hide();
    fields->addWidget(m_user, 1);
    fields->addWidget(m_password, 1);
    fields->addWidget(signInButton);
    fields->addWidget(signInCancel);
    fields->addWidget(m_refuseSignIns);
    signInColumn->addLayout(fields);
    const auto signIn = [this] {
        const QUrl url = m_signInURL;
        m_credentials.insert(m_signInFor, { m_user->text(), m_password->text() });
        m_password->clear();
        m_signIn->hide();
        m_signingIn = true;
        m_model.navigate(url);
        m_signingIn = false;
    };
    connect(signInButton, &QAbstractButton::clicked, this, signIn);
    connect(m_password, &QLineEdit::returnPressed, this, signIn);
    connect(signInCancel, &QAbstractButton::clicked, this, [this] {
        m_password->clear();
        m_signIn->hide();
        // A page that asks again after this may be refused.
        m_signInCancelled = true;
    });
    connect(m_refuseSignIns, &QAbstractButton::clicked, this, [this] {
        m_signInsRefused = true;
        dropSignIn();
    });

    m_stack = new QStackedWidget(this);
    m_welcome = new QWidget(m_stack);
    auto* welcomeColumn = new QVBoxLayout(m_welcome);
    welcomeColumn->setContentsMargins(24, 24, 24, 24);
    welcomeColumn->setSpacing(16);
    welcomeColumn->addStretch();
    auto* badge = new QLabel(m_welcome);
    badge->setFixedSize(52, 52);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(QVIcons::pixmap(u"globe"_s, 24, QVTheme::accent(), devicePixelRatioF()));
    badge->setStyleSheet(u"background: rgba(%1,%2,%3,26); border-radius: 26px;"_s.arg(QVTheme::accent().red())
                             .arg(QVTheme::accent().green())
                             .arg(QVTheme::accent().blue()));
    welcomeColumn->addWidget(badge, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(5);
    auto* heading = label(u"Browse alongside the task"_s, QVFont::system(13, QFont::DemiBold), m_welcome);
    heading->setAlignment(Qt::AlignCenter);
    texts->addWidget(heading);
    auto* detail = label(u"Open a local preview, inspect a page, or attach a browser capture to the conversation."_s,
        QVFont::system(12), m_welcome);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    detail->setFixedWidth(260);
    detail->setMinimumHeight(detail->heightForWidth(260));
    detail->setStyleSheet(u"color: rgba(235,235,245,150);"_s);
    texts->addWidget(detail, 0, Qt::AlignHCenter);
    welcomeColumn->addLayout(texts);
    m_open = new QToolButton(m_welcome);
    m_open->setIcon(QVIcons::icon(u"play.fill"_s, QVPalette::primary(), 12));
    m_open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_open->setFont(QVFont::system(12, QFont::DemiBold));
    m_open->setFixedHeight(30);
    m_open->setStyleSheet(
        u"QToolButton { background: rgba(255,255,255,18); border: none; border-radius: 15px; padding: 0 12px; }"_s);
    connect(m_open, &QToolButton::clicked, this, [this] {
        if (const QList<LocalPort> ports = shownPorts(); !ports.isEmpty())
            m_model.navigate(ports.first().localURL());
    });
    welcomeColumn->addWidget(m_open, 0, Qt::AlignHCenter);
    welcomeColumn->addStretch();
    m_stack->addWidget(m_welcome);

    m_web = new QWebEngineView(m_stack);
    m_web->setAccessibleName(u"Web page"_s);
    m_engine = new Engine(m_web);
    new UserInput(m_web, m_engine->watchdog());
    auto* engine = m_engine;
    m_engine->page()->dialog = [this](WorkspacePage::Dialog kind, const QUrl& origin, const QString& message) {
        return pageDialog(int(kind), origin, message);
    };
    m_engine->page()->filesAsked = [this] {
        showNotice(u"The page asked for a file to upload. The Browser pane cannot upload files; open the page in "
                   "your default browser to upload one."_s,
            false, nullptr);
    };
    // A new page starts without the last one's messages and sign-in.
    connect(m_web->page(), &QWebEnginePage::loadStarted, this, [this] {
        m_dialogsInRow = 0;
        m_dialogLoop = 0;
        m_dialogsBlocked = false;
        m_leaveAllowed = false;
        closeNotice();
        dropPermissionAsks();
        if (m_engine->watchdog()->isAnswering())
            m_processBar->hide();
    });
    connect(m_engine->watchdog(), &WebPageWatchdog::stoppedAnswering, this, [this] {
        m_processText->setText(u"This page is not answering. Stop it, or wait for it to answer."_s);
        m_stopPage->show();
        m_reloadPage->hide();
        m_processBar->show();
    });
    connect(m_engine->watchdog(), &WebPageWatchdog::answeringAgain, this, [this] {
        if (m_stopPage->isVisible())
            m_processBar->hide();
    });
    m_engine->processEnded = [this](const QString& text, bool onPurpose) {
        // A page that ended by itself takes its messages and questions along.
        if (!onPurpose) {
            closeNotice();
            m_signIn->hide();
        }
        dropPermissionAsks();
        m_processText->setText(text);
        m_stopPage->hide();
        m_reloadPage->show();
        m_processBar->show();
    };
    // The document on its way: a load starts for another document only, and
    // a redirect names where it goes. A page that changes its own address
    // (history.pushState) starts no load. The engine reports the new address
    // later, and not always after these.
    connect(m_web->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            m_documentLoading = documentAddress(info.url());
    });
    m_engine->documentAsked = [this](const QUrl& url) {
        m_documentLoading = documentAddress(url);
        m_address->setModified(false);
        // Typed in the address field, or the site the user signs in to after typing its address.
        const QUrl site = signInOrigin(url);
        m_typedSite = m_typing || (m_signingIn && site == m_typedSite) ? site : QUrl();
    };
    connect(m_web->page(), &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest& request) {
        if (!request.isMainFrame())
            return;
        const auto type = request.navigationType();
        if (type == QWebEngineNavigationRequest::RedirectNavigation) {
            m_documentLoading = documentAddress(request.url());
            m_engine->userRedirected(request.url());
        }
        // A move within the document leaves the page where it is.
        if (request.url().hasFragment() && documentAddress(request.url()) == documentAddress(m_web->url()))
            return;
        // The engine reports the page's own moves as redirects too (a refresh,
        // a replaced location), a script's move just after any click or key
        // as a link the user followed, and a server's redirect of the user's
        // navigation as one of the page's: what counts is whether the user's
        // own navigation, asked in the pane, is on its way.
        const bool fromPane = m_engine->takePaneNavigation();
        if (fromPane || m_engine->isUserNavigating()) {
            // The form is for its page alone: the user going to another page,
            // or sent on to one by the server, closes it with what was typed.
            if (!m_signIn->isHidden() && documentAddress(request.url()) != documentAddress(m_signInURL)) {
                dropSignIn();
                m_signInDropped = false;
            }
            if (!fromPane)
                return;
            // A page that moves on by itself keeps what the user refused it.
            m_signInDropped = false;
            m_signInCancelled = false;
            m_signInsRefused = false;
            return;
        }
        // What the user typed into the form is for the site it named: a page
        // that moves on by itself takes none of it along, nor the keyboard;
        // the form it leads to is a new request.
        m_typedSite.clear();
        if (!m_signIn->isHidden())
            dropSignIn();
        else
            m_signInDropped = !m_signInsRefused;
    });
    connect(m_web->page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_leftPagePermissions.clear();
        if (!ok)
            return;
        for (Credentials& credentials : m_credentials)
            credentials.tried = false;
    });
    connect(m_web->page(), &QWebEnginePage::authenticationRequired, this, &ChatBrowserView::askSignIn);
    connect(browserProfile(), &QWebEngineProfile::downloadRequested, this, &ChatBrowserView::startDownload);
    m_stack->addWidget(m_web);
    column->addWidget(m_stack, 1);
    connect(m_web->page(), &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) { askPermission(origin, feature); });
    // A question the engine withdrew (its page went away, even after the
    // address changed) is no longer the user's to answer.
    connect(m_web->page(), &QWebEnginePage::featurePermissionRequestCanceled, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) { withdrawPermissionAsk(origin, feature); });
    // The answers hold for the page: its reloads keep them, another page starts afresh.
    connect(m_web->page(), &QWebEnginePage::urlChanged, this, [this](QUrl url) {
        url.setFragment(QString());
        if (url == m_permissionPage)
            return;
        // A page that changes its own address (history.pushState, as
        // client-side routers do) is still the page the user answered.
        const bool newDocument = documentAddress(url) == m_documentLoading;
        if (newDocument) {
            m_documentLoading.clear();
            // The user's navigation has arrived: where its page goes from
            // here, while it still loads, is the page's own doing.
            m_engine->userNavigationAnswered();
        }
        const bool sameDocument = !newDocument && !m_permissionPage.isEmpty();
        m_permissionPage = url;
        if (sameDocument)
            return;
        m_leftPagePermissions.clear();
        for (const std::pair<QUrl, int>& asked : std::as_const(m_permissionsAsked)) {
            const auto answer = m_permissionAnswers.constFind(asked);
            m_leftPagePermissions.insert(
                asked, answer == m_permissionAnswers.cend() ? std::nullopt : std::optional<bool>(*answer));
        }
        m_permissionsAsked.clear();
        m_permissionAnswers.clear();
        m_permissionsRefused = 0;
        m_downloadsRefused = false;
        m_refusedDownloads = 0;
        dropPermissionAsks();
        // The page's questions about its downloads go with it; what the user
        // asked for stays asked.
        bool dropped = false;
        for (std::size_t i = m_downloads.size(); i-- > 0;) {
            if (m_downloads.at(i)->asking && !m_downloads.at(i)->userAsked) {
                forgetDownload(m_downloads.at(i).get(), true);
                dropped = true;
            }
        }
        if (dropped) {
            m_downloadsStopped = 0;
            if (m_downloads.empty())
                m_downloadBar->hide();
            updateDownloadBar();
        }
    });

    // Zoom with Ctrl+plus and Ctrl+minus; Ctrl+wheel is the engine's own.
    auto* zoomIn = new QShortcut(QKeySequence::ZoomIn, this);
    connect(zoomIn, &QShortcut::activated, m_web,
        [web = m_web] { web->setZoomFactor(qMin(5.0, web->zoomFactor() * 1.1)); });
    auto* zoomInEquals = new QShortcut(QKeySequence(u"Ctrl+="_s), this);
    connect(zoomInEquals, &QShortcut::activated, zoomIn, &QShortcut::activated);
    auto* zoomOut = new QShortcut(QKeySequence::ZoomOut, this);
    connect(zoomOut, &QShortcut::activated, m_web,
        [web = m_web] { web->setZoomFactor(qMax(0.25, web->zoomFactor() / 1.1)); });

    m_pageActions = {
        menu->addAction(QVIcons::icon(u"text.bubble"_s, QVPalette::primary()), u"Send page to chat"_s, &m_model,
            &ChatBrowserModel::sendPageToChat),
        menu->addAction(QVIcons::icon(u"camera"_s, QVPalette::primary()), u"Capture and attach"_s, &m_model,
            &ChatBrowserModel::captureAndAttach),
        menu->addAction(QVIcons::icon(u"arrow.up.forward.app"_s, QVPalette::primary()), u"Open in default browser"_s,
            &m_model, &ChatBrowserModel::openExternally),
    };
    menu->addSeparator();
    QAction* devTools = menu->addAction(u"Developer Tools"_s);
    devTools->setShortcut(QKeySequence(u"Ctrl+Shift+I"_s));
    // The keys the menu shows work wherever the keyboard is in the pane, the page included.
    devTools->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(devTools);
    connect(devTools, &QAction::triggered, this, [this] {
        if (m_devTools) {
            m_devTools->showNormal();
            m_devTools->raise();
            m_devTools->activateWindow();
            return;
        }
        auto* window = new QWebEngineView();
        m_devTools = window;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(u"Developer Tools"_s);
        window->setPage(new ToolsPage(browserProfile(), window));
        m_web->page()->setDevToolsPage(window->page());
        connect(m_web, &QObject::destroyed, window, &QWidget::close);
        window->resize(900, 600);
        window->show();
    });
    m_model.setExternalOpener([this](const QUrl& url) { HandOff::openUrl(url, this); });

    connect(m_back, &QAbstractButton::clicked, &m_model, &ChatBrowserModel::goBack);
    connect(m_forward, &QAbstractButton::clicked, &m_model, &ChatBrowserModel::goForward);
    connect(m_refresh, &QAbstractButton::clicked, &m_model, &ChatBrowserModel::refreshOrStop);
    connect(m_address, &QLineEdit::textEdited, &m_model, &ChatBrowserModel::setAddress);
    // Text put in by assistive technology (a screen reader, voice control)
    // is the user's as much as typed text, though Qt sets it as its own.
    connect(m_address, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_address->isModified() && text != m_model.address()) {
            m_address->setModified(true);
            m_model.setAddress(text);
        }
    });
    connect(m_address, &QLineEdit::returnPressed, &m_model, [this] {
        m_address->setModified(false);
        m_typing = true;
        m_model.navigate(m_address->text());
        m_typing = false;
    });
    connect(&m_model, &ChatBrowserModel::changed, this, &ChatBrowserView::refresh);
    m_model.attach(engine);
    rebuildQuickLinks();
    refresh();
}

ChatBrowserView::~ChatBrowserView()
{
    --livePanes;
    // The page, its engine and the profile outlive this part of the pane
    // (the page and its engine die with the pane's widgets, after it): none
    // of them may reach it now.
    m_engine->page()->dialog = nullptr;
    m_engine->processEnded = nullptr;
    m_engine->documentAsked = nullptr;
    m_web->page()->disconnect(this);
    m_engine->disconnect(this);
    m_engine->watchdog()->disconnect(this);
    browserProfile()->disconnect(this);
    // Nobody is left to ask or to move the file: what was held goes.
    forgetDownloads(
        [](const Download& download) {
            return download.request && (download.asking || !download.request->isFinished());
        },
        true);
    forgetDownloads([](const Download&) { return true; }, false);
    if (m_liveModel) {
        m_liveModel->disconnect(this);
        m_liveModel->setUnfinishedDownloads({});
        m_liveModel->setExternalOpener(nullptr);
    }
}

void ChatBrowserView::setDevelopmentPorts(const QList<LocalPort>& ports)
{
    if (ports == m_ports)
        return;
    m_ports = ports;
    rebuildQuickLinks();
}

void ChatBrowserView::setDetectedURLs(const QList<QUrl>& urls)
{
    if (urls == m_detectedURLs)
        return;
    m_detectedURLs = urls;
    rebuildQuickLinks();
}

void ChatBrowserView::setProjectFolder(const QUrl& folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    if (path == m_projectFolder)
        return;
    m_projectFolder = path;
    rebuildQuickLinks();
}

QList<LocalPort> ChatBrowserView::shownPorts() const
{
    return ChatBrowserModel::projectPortsFirst(m_ports, m_projectFolder);
}

void ChatBrowserView::rebuildQuickLinks()
{
    const QList<LocalPort> ports = shownPorts();
    const auto links = ChatBrowserModel::quickLinks(ports, m_detectedURLs);
    const QString openText
        = ports.isEmpty() ? QString() : u"Open %1 · :%2"_s.arg(ports.first().projectName()).arg(ports.first().port);
    // A scan finds other listeners come and go far more often than the
    // links change: the same links keep their buttons, unpainted.
    if (m_shownLinks && m_shownLinks->first == links && m_shownLinks->second == openText)
        return;
    m_shownLinks = std::pair { links, openText };
    while (m_linksRow->count() > 1) {
        QLayoutItem* item = m_linksRow->takeAt(0);
        delete item->widget();
        delete item;
    }
    QWidget* strip = m_links->widget();
    // The links sit under the toolbar: Tab reaches them right after it.
    QWidget* previous = m_actions;
    for (const auto& link : links) {
        auto* button = new QToolButton(strip);
        button->setText(link.subtitle.isEmpty() ? link.title : link.title + u"  "_s + link.subtitle);
        button->setIcon(QVIcons::icon(link.icon, QVPalette::secondary(), 10));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setToolTip(link.url.toString());
        button->setAccessibleName(button->text());
        button->setAccessibleDescription(link.url.toString());
        button->setFont(QVFont::system(11, QFont::Medium));
        button->setFixedHeight(24);
        button->setStyleSheet(
            u"QToolButton { background: rgba(255,255,255,12); border: none; border-radius: 12px; padding: 0 7px; }"
            " QToolButton:hover { background: rgba(255,255,255,28); }"_s);
        connect(button, &QToolButton::clicked, &m_model, [this, url = link.url] { m_model.navigate(url); });
        m_linksRow->insertWidget(m_linksRow->count() - 1, button);
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    m_links->setVisible(!links.isEmpty());
    m_linksRule->setVisible(!links.isEmpty());
    if (!ports.isEmpty()) {
        m_open->setText(openText);
        m_open->setAccessibleName(openText);
    }
    m_open->setVisible(!ports.isEmpty());
}

void ChatBrowserView::refresh()
{
    m_back->setEnabled(m_model.canGoBack());
    m_forward->setEnabled(m_model.canGoForward());
    const QString refreshName = m_model.isLoading() ? u"Stop"_s : u"Reload"_s;
    m_refresh->setSymbol(m_model.isLoading() ? u"xmark"_s : u"arrow.clockwise"_s);
    m_refresh->setToolTip(refreshName);
    m_refresh->setAccessibleName(refreshName);
    // The field names the page, the keyboard in it or not, until the user
    // edits it; the user's next navigation gives it back to the page.
    if (!m_address->isModified() && m_address->text() != m_model.address())
        m_address->setText(m_model.address());
    const bool secure = m_model.currentURL().scheme() == u"https"_s;
    m_secureIcon->setPixmap(QVIcons::pixmap(
        secure ? u"lock.fill"_s : u"globe"_s, 11, QVPalette::tertiary(), m_secureIcon->devicePixelRatioF()));
    m_secureIcon->setToolTip(secure ? u"Secure connection"_s : QString());
    m_progress->setVisible(m_model.isLoading());
    m_progress->setValue(int(m_model.estimatedProgress() * 1000));
    const bool hasPage = !m_model.currentURL().isEmpty();
    for (QAction* action : std::as_const(m_pageActions))
        action->setEnabled(hasPage);
    m_stack->setCurrentWidget(hasPage ? static_cast<QWidget*>(m_web) : m_welcome);
    // Assistive technology hears which page is on screen.
    const QString pageTitle = m_model.title() == ChatBrowserModel::defaultTitle ? QString() : m_model.title();
    if (m_web->accessibleDescription() != pageTitle)
        m_web->setAccessibleDescription(pageTitle);
    if (m_model.errorMessage())
        WorkspacePaneSupport::showError(
            this, u"Browser error"_s, *m_model.errorMessage(), m_alertOpen, [this] { m_model.clearError(); });
}

void ChatBrowserView::askPermission(const QUrl& origin, int featureValue)
{
    const auto feature = static_cast<QWebEnginePage::Feature>(featureValue);
    QWebEnginePage* page = m_web->page();
    // The engine names only the site, and the page that was left can ask just
    // before it goes, arriving after the next page came in: until that page
    // has loaded, the left page's asks are not its questions. A refusal stays
    // one; anything else is left unanswered, with the page that asked.
    if (const auto left = m_leftPagePermissions.constFind({ origin, featureValue });
        left != m_leftPagePermissions.cend()) {
        if (left->has_value() && !**left)
            page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    if (m_permissionsAsked.size() < 64)
        m_permissionsAsked.insert({ origin, featureValue });
    const auto answered = m_permissionAnswers.constFind({ origin, featureValue });
    if (answered != m_permissionAnswers.cend()) {
        if (!*answered) {
            ++m_permissionsRefused;
            if (!m_permissionAsks.isEmpty())
                updatePermissionBar();
        }
        page->setFeaturePermission(origin, feature,
            *answered ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    for (PermissionAsk& ask : m_permissionAsks) {
        if (ask.origin == origin && ask.feature == featureValue) {
            ++ask.times;
            if (&ask == &m_permissionAsks.first())
                updatePermissionBar();
            return;
        }
    }
    // Bounded: a page that asks for everything from many sites is refused the rest.
    if (m_permissionAsks.size() >= 16) {
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    m_permissionAsks.append({ origin, featureValue });
    updatePermissionBar();
}

void ChatBrowserView::answerPermission(bool allow)
{
    if (m_permissionAsks.isEmpty())
        return;
    const PermissionAsk ask = m_permissionAsks.takeFirst();
    m_permissionAnswers.insert({ ask.origin, ask.feature }, allow);
    m_web->page()->setFeaturePermission(ask.origin, static_cast<QWebEnginePage::Feature>(ask.feature),
        allow ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
    updatePermissionBar();
}

void ChatBrowserView::updatePermissionBar()
{
    if (m_permissionAsks.isEmpty()) {
        m_permissionBar->hide();
        return;
    }
    const PermissionAsk& ask = m_permissionAsks.first();
    const QString site = ask.origin.host().isEmpty() ? ask.origin.toString() : ask.origin.host();
    QString text = u"%1 wants to %2."_s.arg(
        ChatMarkdown::withVisibleControls(site.left(200)), featureName(QWebEnginePage::Feature(ask.feature)));
    if (ask.times > 1)
        text += u" (asked %1 times)"_s.arg(ask.times);
    if (m_permissionsRefused > 0)
        text += m_permissionsRefused == 1
            ? u" The page asked once more for what you refused."_s
            : u" The page asked %1 more times for what you refused."_s.arg(m_permissionsRefused);
    if (m_permissionText->text() != text)
        m_permissionText->setText(text);
    m_permissionBar->show();
}

void ChatBrowserView::withdrawPermissionAsk(const QUrl& origin, int featureValue)
{
    const auto removed = m_permissionAsks.removeIf(
        [&](const PermissionAsk& ask) { return ask.origin == origin && ask.feature == featureValue; });
    if (removed > 0)
        updatePermissionBar();
}

void ChatBrowserView::dropPermissionAsks()
{
    // The questions were the page's; the engine drops what a page that is
    // gone waited for.
    m_permissionAsks.clear();
    updatePermissionBar();
}

void ChatBrowserView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_web->page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_engine->watchdog()->setWatching(true);
}

void ChatBrowserView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A page nobody sees runs no timers and paints nothing.
    // A page stuck in a script cannot be frozen: it would go on using a
    // core where nobody sees it.
    if (!m_engine->watchdog()->isAnswering())
        m_engine->endProcess(nullptr, u"This page did not answer, so it was stopped when it was hidden."_s);
    m_engine->watchdog()->setWatching(false);
    m_web->page()->setVisible(false);
    m_web->page()->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
}

bool ChatBrowserView::pageDialog(int kind, const QUrl& origin, const QString& message)
{
    using Dialog = WorkspacePage::Dialog;
    static const QString leaveQuestion = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    if (Dialog(kind) == Dialog::Confirm && message == leaveQuestion) {
        if (std::exchange(m_leaveAllowed, false))
            return true;
        // A page that navigates by itself may leave; a navigation the user
        // asked for waits for the answer in the pane.
        std::function<void()> navigation = m_engine->takeUserNavigation();
        if (!navigation)
            return true;
        showNotice(
            u"This page asks before you leave it: changes you made may not be saved."_s, false, std::move(navigation));
        return false;
    }
    // Dialog after dialog with no pause: the page is in a loop, answered at
    // once, and only ending its process ends it.
    const auto now = std::chrono::steady_clock::now();
    m_dialogLoop = m_dialogLoop > 0 && now - m_lastDialog < std::chrono::seconds(3) ? m_dialogLoop + 1 : 1;
    m_lastDialog = now;
    const QString site = origin.host().isEmpty() ? origin.toString() : origin.host();
    if (m_dialogLoop == dialogLoopLimit)
        m_engine->endProcess(nullptr, u"%1 kept opening dialogs, so the page was stopped."_s.arg(site));
    if (m_dialogsBlocked || m_dialogLoop > dialogLoopLimit)
        return false;
    ++m_dialogsInRow;
    // Bounded: a page may say a great deal.
    QString text = ChatMarkdown::withVisibleControls(message.left(2000));
    if (Dialog(kind) != Dialog::Alert)
        text += u"\n(The page asked for an answer; it was cancelled.)"_s;
    showNotice(u"%1 says:\n%2"_s.arg(site, text), m_dialogsInRow >= 2, nullptr);
    return false;
}

void ChatBrowserView::showNotice(const QString& text, bool offerBlock, std::function<void()> leave)
{
    // A page that says one thing after another is shown a few times a
    // second, its latest words last; each change of the text costs a layout
    // and a message to every screen reader.
    if (m_notice->isVisible() && !leave && !m_leave) {
        m_pendingNotice = text;
        m_blockDialogs->setVisible(offerBlock);
        if (!m_noticeUpdate->isActive())
            m_noticeUpdate->start();
        return;
    }
    m_noticeUpdate->stop();
    m_leave = std::move(leave);
    m_noticeText->setText(text);
    m_blockDialogs->setVisible(offerBlock);
    m_leavePage->setVisible(bool(m_leave));
    m_dismissNotice->setText(m_leave ? u"Stay"_s : u"Dismiss"_s);
    m_dismissNotice->setAccessibleName(m_dismissNotice->text());
    m_notice->show();
}

void ChatBrowserView::closeNotice()
{
    m_noticeUpdate->stop();
    m_leave = nullptr;
    m_notice->hide();
    m_dialogsInRow = 0;
}

std::optional<bool> ChatBrowserView::ownsDownload(QWebEngineDownloadRequest* download) const
{
    const QUrl url = download->url();
    if (const std::optional<bool> asked = m_engine->page()->requests()->take(url))
        return asked;
    const QUrl page = m_web->url();
    if (page.isEmpty())
        return std::nullopt;
    // A blob: address carries the origin that made it.
    if (url.scheme() == u"blob"_s) {
        const QUrl origin(url.path());
        if (origin.scheme() == page.scheme() && origin.host() == page.host() && origin.port() == page.port())
            return false;
        return std::nullopt;
    }
    // A data: address says nothing of its page: only a pane alone can take it.
    return livePanes == 1 ? std::optional<bool>(false) : std::nullopt;
}

ChatBrowserView::Download* ChatBrowserView::shownDownload() const
{
    for (const auto& download : m_downloads)
        if (download->asking)
            return download.get();
    return m_downloads.empty() ? nullptr : m_downloads.back().get();
}

void ChatBrowserView::startDownload(QWebEngineDownloadRequest* request)
{
    // Left unaccepted, a download nobody takes is cancelled by the engine.
    if (request->state() != QWebEngineDownloadRequest::DownloadRequested || request->property(downloadTaken).toBool())
        return;
    const std::optional<bool> owned = ownsDownload(request);
    if (!owned)
        return;
    request->setProperty(downloadTaken, true);
    const bool userAsked = *owned;
    if (m_downloadsRefused && !userAsked) {
        // Left unaccepted: the engine cancels it.
        ++m_refusedDownloads;
        updateDownloadBar();
        return;
    }
    m_model.downloadStarted();
    const auto asking
        = std::count_if(m_downloads.cbegin(), m_downloads.cend(), [](const auto& d) { return d->asking; });
    Download* shown = shownDownload();
    // One question at a time: what the page starts by itself meanwhile is
    // stopped (a request left unaccepted is cancelled by the engine). What
    // the user asked for waits its turn.
    if (!userAsked && (asking > 0 || (shown && shown->request && !shown->request->isFinished()))) {
        ++m_downloadsStopped;
        updateDownloadBar();
        return;
    }
    if (asking >= queuedDownloads) {
        ++m_downloadsNotHeld;
        updateDownloadBar();
        m_downloadBar->show();
        return;
    }
    // Held apart until the user says where it goes: nothing lands among the
    // user's files before Save.
    const QString staging = QDir(heldDownloads()).filePath(QString::number(request->id()));
    removeHeld(staging);
    if (!QDir().mkpath(staging)) {
        m_downloadText->setText(u"The download could not be held: %1 could not be made."_s.arg(staging));
        m_downloadBar->show();
        return;
    }
    auto download = std::make_unique<Download>();
    Download* d = download.get();
    d->request = request;
    d->staging = staging;
    d->userAsked = userAsked;
    d->name = DownloadFiles::safeName(
        request->suggestedFileName().isEmpty() ? request->downloadFileName() : request->suggestedFileName());
    // The page that asked, by its host: a download's own address may be a
    // long blob: or data: text.
    const QUrl asker = m_web->url().host().isEmpty() ? request->url() : m_web->url();
    d->site = asker.host().isEmpty() ? u"This page"_s : asker.host();
    // A finished download the user has seen makes way for the new one.
    forgetDownloads(
        [](const Download& old) { return !old.asking && (old.lost || !old.request || old.request->isFinished()); },
        false);
    m_downloads.push_back(std::move(download));
    if (asking == 0)
        m_downloadsStopped = 0;
    request->setDownloadDirectory(staging);
    request->setDownloadFileName(u"download"_s);
    heldFolders().insert(staging);
    request->accept();
    // Held back from the start: the engine reports progress only now and then.
    request->pause();
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, d] {
        QWebEngineDownloadRequest* request = d->request;
        // Paused while the question is open, once the engine has it going.
        if (d->asking && request && !request->isPaused() && !request->isFinished())
            request->pause();
        checkHeld(d);
        if (d == shownDownload())
            updateDownloadBar();
    });
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this, &ChatBrowserView::updateDownloadBar);
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, d] { finishDownload(d); });
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, &ChatBrowserView::updateDownloadBar);
    connect(request, &QWebEngineDownloadRequest::isPausedChanged, this, &ChatBrowserView::updateDownloadBar);
    m_heldUnchanged = 0;
    // Looked at often at first: the engine may not honour a pause that comes
    // before the transfer starts, and on a fast link it writes hundreds of MB
    // a second without a word of progress.
    m_heldCheck->setInterval(heldCheckFirst);
    m_heldCheck->start();
    updateDownloadBar();
    m_downloadBar->show();
}

void ChatBrowserView::checkHeld(Download* d)
{
    QWebEngineDownloadRequest* request = d->request;
    if (!d->asking || !request || request->isFinished())
        return;
    qint64 bytes = 0;
    QDirIterator files(d->staging, QDir::Files | QDir::Hidden);
    while (files.hasNext())
        bytes += QFileInfo(files.next()).size();
    d->held = qMax(bytes, request->receivedBytes());
    // The engine may go on after a pause, more so when the pause comes late
    // (a held download counts nothing while it waits: counting past the bound
    // is a download that did not stop): what was held goes, and the user is
    // told it could not be kept. It is never fetched again: a second request
    // may bring another answer (a form's, a link's that works once).
    if (request->receivedBytes() > 2 * holdLimit || d->held > 2 * holdLimit) {
        d->lost = true;
        d->asking = false;
        request->disconnect(this);
        dropHeld(request);
        updateDownloadBar();
        return;
    }
    if (d->held > holdLimit && !request->isPaused())
        request->pause();
}

void ChatBrowserView::checkHeldDownloads()
{
    bool waiting = false;
    bool changed = false;
    for (const auto& download : m_downloads) {
        if (!download->asking || !download->request || download->request->isFinished())
            continue;
        waiting = true;
        const qint64 before = download->held;
        checkHeld(download.get());
        changed = changed || download->held != before || download->lost;
    }
    if (changed) {
        m_heldUnchanged = 0;
        updateDownloadBar();
    }
    // A held download that stopped growing is looked at less and less often,
    // then left alone until it changes.
    if (changed)
        m_heldCheck->setInterval(heldCheckFirst);
    else
        m_heldCheck->setInterval(std::min(m_heldCheck->interval() * 2, heldCheckLast));
    if (!waiting || ++m_heldUnchanged > 10)
        m_heldCheck->stop();
}

void ChatBrowserView::forgetDownloads(const std::function<bool(const Download&)>& which, bool dropHeldData)
{
    std::vector<std::unique_ptr<Download>> kept;
    std::vector<std::unique_ptr<Download>> gone;
    for (auto& download : m_downloads)
        (which(*download) ? gone : kept).push_back(std::move(download));
    m_downloads = std::move(kept);
    for (const auto& download : gone) {
        if (QWebEngineDownloadRequest* request = download->request) {
            request->disconnect(this);
            if (dropHeldData)
                dropHeld(request);
        }
    }
}

void ChatBrowserView::forgetDownload(Download* d, bool dropHeldData)
{
    forgetDownloads([d](const Download& download) { return &download == d; }, dropHeldData);
}

void ChatBrowserView::answerDownload(bool save)
{
    Download* d = shownDownload();
    if (!d || !d->asking)
        return;
    d->asking = false;
    m_downloadsStopped = 0;
    if (!save || !d->request) {
        forgetDownload(d, true);
        if (m_downloads.empty() && !m_downloadsRefused)
            m_downloadBar->hide();
        updateDownloadBar();
        return;
    }
    d->wanted = true;
    if (d->request->isPaused())
        d->request->resume();
    finishDownload(d);
}

void ChatBrowserView::finishDownload(Download* d)
{
    QWebEngineDownloadRequest* download = d->request;
    if (!download)
        return;
    if (download->isFinished() && d->wanted && d->saved.isEmpty() && d->error.isEmpty()
        && download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
        const Result<QString> moved
            = DownloadFiles::moveInto(QDir(d->staging).filePath(download->downloadFileName()), folder, d->name);
        if (moved)
            d->saved = *moved;
        else
            d->error = moved.error();
        removeHeld(d->staging);
    } else if (download->isFinished() && download->state() != QWebEngineDownloadRequest::DownloadCompleted) {
        removeHeld(d->staging);
    }
    updateDownloadBar();
}

void ChatBrowserView::refuseDownloads()
{
    m_downloadsRefused = true;
    m_refusedDownloads = m_downloadsStopped;
    answerDownload(false);
    updateDownloadBar();
    m_downloadBar->show();
}

void ChatBrowserView::dismissDownloads()
{
    // What the user has read goes; downloads still saving go on.
    forgetDownloads(
        [](const Download& d) { return !d.asking && (d.lost || !d.request || d.request->isFinished()); }, false);
    m_downloadsNotHeld = 0;
    m_downloadBar->hide();
    updateDownloadBar();
}

void ChatBrowserView::updateDownloadBar()
{
    QStringList unfinished;
    for (const auto& download : m_downloads)
        if (!download->lost && (download->asking || (download->request && !download->request->isFinished())))
            unfinished.append(download->name);
    if (m_liveModel)
        m_liveModel->setUnfinishedDownloads(unfinished);
    Download* d = shownDownload();
    if (!d && m_downloadsRefused) {
        m_downloadText->setText(m_refusedDownloads == 1
                ? u"Downloads from this page are refused: 1 download from this page was refused."_s
                : u"Downloads from this page are refused: %1 downloads from this page were refused."_s.arg(
                    m_refusedDownloads));
        m_downloadSave->hide();
        m_downloadDiscard->hide();
        m_downloadRefuse->hide();
        m_downloadCancel->hide();
        m_downloadReveal->hide();
        m_downloadDismiss->show();
        return;
    }
    if (!d)
        return;
    QWebEngineDownloadRequest* download = d->request;
    const QString shownName = ChatMarkdown::withVisibleControls(d->name);
    const bool finished = !download || download->isFinished();
    const auto state = download ? download->state() : QWebEngineDownloadRequest::DownloadCancelled;
    const auto dataSize = [](qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); };
    QString text;
    if (d->asking) {
        // The engine reports an unknown size as 0 (or less).
        const qint64 size = download->totalBytes();
        const qint64 arrived = qMax(download->receivedBytes(), d->held);
        const QString known = size > 0 || finished ? dataSize(qMax<qint64>(size, arrived))
                                                   : u"size unknown; %1 arrived so far"_s.arg(dataSize(arrived));
        text = u"%1 wants to save %2 (%3)."_s.arg(d->site, shownName, known);
        if (download->isPaused() && !finished)
            text += u" The rest waits until you answer."_s;
    } else if (d->lost) {
        text
            = u"%1 could not be kept: more than %2 arrived before you answered. Ask the page for it again to save it."_s
                  .arg(shownName, dataSize(2 * holdLimit));
    } else if (!d->error.isEmpty()) {
        text = u"%1 could not be saved: %2"_s.arg(shownName, d->error);
    } else if (!finished) {
        text = u"Downloading %1…"_s.arg(shownName);
    } else if (state == QWebEngineDownloadRequest::DownloadCompleted && !d->saved.isEmpty()) {
        text = u"Downloaded %1 to %2."_s.arg(ChatMarkdown::withVisibleControls(QFileInfo(d->saved).fileName()),
            QDir::toNativeSeparators(QFileInfo(d->saved).absolutePath()));
    } else if (state == QWebEngineDownloadRequest::DownloadCancelled) {
        text = u"The download of %1 was cancelled."_s.arg(shownName);
    } else if (state == QWebEngineDownloadRequest::DownloadInterrupted) {
        text = u"The download of %1 failed: %2."_s.arg(shownName, download->interruptReasonString());
    } else {
        text = u"Downloading %1…"_s.arg(shownName);
    }
    QStringList waiting;
    for (const auto& other : m_downloads)
        if (other->asking && other.get() != d)
            waiting.append(ChatMarkdown::withVisibleControls(other->name));
    if (waiting.size() == 1)
        text += u" %1 waits its turn."_s.arg(waiting.first());
    else if (waiting.size() == 2)
        text += u" %1 and 1 more download you asked for wait their turn."_s.arg(waiting.first());
    else if (waiting.size() > 2)
        text += u" %1 and %2 more downloads you asked for wait their turn."_s.arg(waiting.first())
                    .arg(waiting.size() - 1);
    const auto saving = std::count_if(m_downloads.cbegin(), m_downloads.cend(), [d](const auto& other) {
        return other.get() != d && other->wanted && other->request && !other->request->isFinished();
    });
    if (saving > 0)
        text += saving == 1 ? u" 1 more download is saving."_s : u" %1 more downloads are saving."_s.arg(saving);
    if (m_downloadsNotHeld == 1)
        text += u" 1 more download you asked for could not wait; ask for it again once these are answered."_s;
    else if (m_downloadsNotHeld > 1)
        text += u" %1 more downloads you asked for could not wait; ask for them again once these are answered."_s.arg(
            m_downloadsNotHeld);
    if (m_downloadsStopped > 0)
        text += m_downloadsStopped == 1
            ? u" The page started another download by itself; it was stopped."_s
            : u" The page started %1 more downloads by itself; they were stopped."_s.arg(m_downloadsStopped);
    m_downloadText->setText(text);
    m_downloadSave->setVisible(d->asking);
    m_downloadDiscard->setVisible(d->asking);
    // A page that downloads again while it is asked about may be refused.
    m_downloadRefuse->setVisible(d->asking && m_downloadsStopped > 0);
    m_downloadDismiss->setVisible(!d->asking);
    m_downloadCancel->setVisible(!d->asking && !finished && !d->lost);
    m_downloadReveal->setVisible(!d->saved.isEmpty());
}

void ChatBrowserView::dropSignIn()
{
    // Not on to the next control in line: the user's next keys may be the
    // rest of a password.
    if (QWidget* focused = window()->focusWidget(); focused && m_signIn->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    m_user->clear();
    m_password->clear();
    m_signIn->hide();
    m_signInFor.clear();
    m_signInDropped = !m_signInsRefused;
}

void ChatBrowserView::askSignIn(const QUrl& url, QAuthenticator* authenticator)
{
    const QString realmName = authenticator->realm();
    const QUrl origin = signInOrigin(url);
    const int defaultPort = url.scheme() == u"https"_s ? 443 : url.scheme() == u"http"_s ? 80 : -1;
    const QString key = u"%1://%2:%3 %4"_s.arg(url.scheme(), url.host()).arg(url.port(defaultPort)).arg(realmName);
    auto known = m_credentials.find(key);
    if (known != m_credentials.end() && !known->tried) {
        known->tried = true;
        authenticator->setUser(known->user);
        authenticator->setPassword(known->password);
        return;
    }
    // Answered in the pane: this request is refused at once, and signing in
    // loads the page again. An authenticator merely left alone is answered
    // with an empty name and password, which the site refuses and the engine
    // asks about again and again: one of those questions, still on its way
    // when the user signs in, would use up what was typed. The page's other
    // requests to the same realm (its icon) leave the form as it is.
    *authenticator = QAuthenticator();
    if (m_signInsRefused)
        return;
    const bool formOpen = !m_signIn->isHidden();
    if (formOpen && m_signInFor == key)
        return;
    // The document on its way is the page; the engine's requested address
    // names only what the pane itself loaded.
    const bool theDocument = documentAddress(url) == m_documentLoading;
    const QUrl requested = m_web->page()->requestedUrl();
    const QUrl page = theDocument || requested.isEmpty() ? url : requested;
    const auto withoutFragment = [](const QUrl& address) { return address.adjusted(QUrl::RemoveFragment); };
    const bool thePage = withoutFragment(url) == withoutFragment(page);
    // What is typed into the form goes to the site and realm it names: while
    // it is open, nothing else takes it over. Only the document of a page the
    // browser has gone on to asks anew; the rest is refused (it asks again
    // when the page is loaded again after the sign-in).
    if (formOpen && !thePage)
        return;
    // The keyboard stays where the user is typing. Only the page of the
    // address the user typed in the pane, asking at once, gets it: the user
    // is waiting for that site. Whatever the page does after that is its own.
    const bool typed = thePage && m_engine->isUserNavigating() && signInOrigin(page) == m_typedSite;
    // The form is one site's and realm's for its whole life: another one's
    // request is a form of its own.
    if (formOpen && m_signInFor != key && !typed)
        dropSignIn();
    const bool refused = known != m_credentials.end();
    if (refused)
        m_credentials.erase(known);
    m_engine->expectSignIn(page);
    m_signInURL = page;
    // What was typed for one site or realm is not offered to another.
    if (m_signInFor != key) {
        m_user->clear();
        m_password->clear();
    }
    m_signInFor = key;
    const QString site = ChatMarkdown::withVisibleControls(origin.toString().left(300));
    QString text = refused ? u"The sign-in was refused. "_s : QString();
    if (std::exchange(m_signInDropped, false))
        text += u"A new request (the page moved on by itself). "_s;
    text += !thePage && signInOrigin(page) != origin
        ? u"A part of this page (a picture, a frame or a request it makes) from %1 asks you to sign in."_s.arg(site)
        : u"%1 asks you to sign in."_s.arg(site);
    // The realm is the server's own text: quoted, on a line of its own, with
    // its quotation marks escaped so that it cannot end the quote itself.
    if (!realmName.isEmpty()) {
        QString words = ChatMarkdown::withVisibleControls(realmName.left(200));
        for (const QChar mark : { u'"', u'\u201C', u'\u201D' })
            words.replace(mark, u"\\"_s + mark);
        text += u"\nThe site says: \u201C%1\u201D"_s.arg(words);
    }
    m_signInText->setText(text);
    m_refuseSignIns->setVisible(m_signInCancelled);
    m_signIn->show();
    QWidget* focused = QApplication::focusWidget();
    if (thePage)
        m_engine->userNavigationAnswered();
    if (typed && focused && isAncestorOf(focused))
        m_user->setFocus();
}
