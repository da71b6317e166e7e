/*
 * Turns typed text, links and page state into what a browser pane shows, while a replaceable
 * BrowserWebView does the loading. Addresses go through navigate() to load(), which hands them to
 * the view or keeps them until attach() brings one. The view's signals then lead to update(),
 * which copies its state into the model, runs the stall timer and emits changed(). A requested
 * address stays apart from the current one until its load ends, so the address field does not jump
 * back meanwhile. Page captures are written on a pool thread and announced through AppEvents.
 */
#include "chat/workspace/chatbrowsermodel.h"

#include "chat/appevents.h"
#include "chat/workspace/browserwebview.h"
#include "chat/workspace/capturefiles.h"
#include "models/localport.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

constexpr int quickLinksPerGroup = 6;

// The text is percent-encoded before it enters the query, so that characters with a meaning there
// stay part of the search: "c++ & qt" becomes "c%2B%2B%20%26%20qt".
QUrl searchURL(const QString& text)
{
    QUrl url(u"https://www.google.com/search"_s);
    QUrlQuery query;
    query.addQueryItem(u"q"_s, QString::fromLatin1(QUrl::toPercentEncoding(text)));
    url.setQuery(query);
    return url;
}

// Loopback, the any-address and, with a port, the private networks: the
// development servers that rarely speak TLS.
bool isLocalHost(const QString& host, bool hasPort)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || host == u"[::1]"_s)
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts.at(i).toInt(&ok);
        if (!ok || octets[i] > 255)
            return false;
    }
    if (octets[0] == 127 || (octets[0] == 0 && octets[1] == 0 && octets[2] == 0 && octets[3] == 0))
        return true;
    const bool privateNetwork = octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31)
        || (octets[0] == 192 && octets[1] == 168);
    return privateNetwork && hasPort;
}

// Compares exactly, so the scheme must be in lower case: normalizedAddress() lowers what it
// captured, and QUrl::scheme() is lower case already.
bool isWebScheme(const QString& scheme) { return scheme == u"http"_s || scheme == u"https"_s; }

} // namespace

// The timer is single-shot and idle at first; update() starts it when a load begins and again
// whenever the load moves forward.
ChatBrowserModel::ChatBrowserModel(QObject* parent)
    : QObject(parent)
    , m_loadTimer(new QTimer(this))
{
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(std::chrono::seconds(60));
    connect(m_loadTimer, &QTimer::timeout, this, &ChatBrowserModel::loadTimedOut);
}

// While a load is being timed, a new limit starts counting from now, because QTimer restarts an
// active timer when its interval changes.
void ChatBrowserModel::setLoadTimeLimit(std::chrono::milliseconds limit) { m_loadTimer->setInterval(limit); }

void ChatBrowserModel::loadTimedOut()
{
    if (!m_view || !m_view->isLoading())
        return;
    // Copied before stop(), because the view may report its new state from inside that call, and
    // update() then clears m_requestedURL.
    const QUrl url = m_requestedURL.value_or(m_view->url());
    // Rounded up to whole seconds, so a limit of 1500 ms reads as 2 seconds and one of 200 ms as 1
    // second rather than 0.
    const qint64 seconds = (m_loadTimer->intervalAsDuration().count() + 999) / 1000;
    m_view->stop();
    // Both values go into one arg() call: with chained calls, a percent sequence inside the URL
    // could be taken for a placeholder.
    m_errorMessage = u"%1 could not be loaded: the server did not answer within %2."_s.arg(
        url.toDisplayString(), seconds == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(seconds));
    update();
}

// The tests run from specific to general and their order matters. Text with inner whitespace is a
// search even if it starts like an address; then come about:blank, explicit schemes, bare hosts,
// other schemes and finally a search. The result holds either a URL or an error message.
ChatBrowserModel::Address ChatBrowserModel::normalizedAddress(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return { std::nullopt, invalidAddressMessage };
    if (text.contains(QRegularExpression(u"\\s"_s)))
        return { searchURL(text), {} };
    if (text.compare(u"about:blank"_s, Qt::CaseInsensitive) == 0)
        return { QUrl(u"about:blank"_s), {} };

    static const QRegularExpression withScheme(u"^([A-Za-z][A-Za-z0-9+.-]*)://"_s);
    if (const auto match = withScheme.match(text); match.hasMatch()) {
        const QString scheme = match.captured(1).toLower();
        if (!isWebScheme(scheme))
            return { std::nullopt, u"Only web addresses (http or https) open here."_s };
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return { std::nullopt, invalidAddressMessage };
        return { url, {} };
    }

    // host[:port][/path]: local addresses load over http, others over https.
    static const QRegularExpression hostAddress(
        u"^((?i:localhost)|\\[::1\\]|\\d{1,3}(?:\\.\\d{1,3}){3}|\\[[0-9A-Fa-f:.]+\\]"
        "|[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+|[A-Za-z0-9-]+(?=:\\d))(:\\d{1,5})?([/?#].*)?$"_s);
    if (const auto match = hostAddress.match(text); match.hasMatch()) {
        const bool local = isLocalHost(match.captured(1), match.hasCaptured(2) && !match.captured(2).isEmpty());
        const QUrl url((local ? u"http://"_s : u"https://"_s) + text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return { std::nullopt, invalidAddressMessage };
        return { url, {} };
    }

    static const QRegularExpression otherScheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    if (otherScheme.match(text).hasMatch())
        return { std::nullopt, u"Only web addresses (http or https) open here."_s };
    return { searchURL(text), {} };
}

QString ChatBrowserModel::quickLinkIdentity(const QUrl& url)
{
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QList<ChatBrowserModel::QuickLink> ChatBrowserModel::quickLinks(
    const QList<LocalPort>& ports, const QList<QUrl>& detectedURLs)
{
    QList<QuickLink> links;
    QSet<QString> seen;
    for (const LocalPort& port : ports) {
        // Recorded even for ports beyond the group's limit, so that a port left out here does not
        // come back as a detected link.
        seen.insert(quickLinkIdentity(port.localURL()));
        if (links.size() < quickLinksPerGroup)
            links.append({ port.projectName(), u":"_s + QString::number(port.port), u"network"_s, port.localURL() });
    }
    int detected = 0;
    for (const QUrl& url : detectedURLs) {
        const QString identity = quickLinkIdentity(url);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        // Counts only links not seen before, so duplicates do not use up the group's places; the
        // seventh new one ends the loop.
        if (detected++ >= quickLinksPerGroup)
            break;
        const QString path = url.path();
        links.append(
            { url.host().isEmpty() ? url.toString() : url.host(), path == u"/"_s ? QString() : path, u"link"_s, url });
    }
    return links;
}

QList<LocalPort> ChatBrowserModel::projectPortsFirst(const QList<LocalPort>& ports, const QString& projectFolder)
{
    if (projectFolder.isEmpty())
        return ports;
    // A process's working folder is read resolved; the project may be named through a link.
    const QString canonical = QFileInfo(projectFolder).canonicalFilePath();
    const QString folder = QDir::cleanPath(canonical.isEmpty() ? projectFolder : canonical);
    // The closing slash keeps siblings apart: for the folder /work/app, a process in /work/app/web
    // is the project's own, but one in /work/app2 is not.
    const QString below = folder.endsWith(u'/') ? folder : folder + u'/';
    QList<LocalPort> own;
    QList<LocalPort> others;
    // Both groups keep the order of the input, so the ports are only partitioned, not sorted.
    for (const LocalPort& port : ports) {
        const QString cwd = port.cwd ? QDir::cleanPath(*port.cwd) : QString();
        (!cwd.isEmpty() && (cwd == folder || cwd.startsWith(below)) ? own : others).append(port);
    }
    return own + others;
}

// Returns an empty string for an aborted load, which the caller takes as nothing to report. The
// domain is looked at before the code, because an HTTP status and a network error code share the
// same field.
QString ChatBrowserModel::loadFailureMessage(const QUrl& url, const BrowserWebView::LoadError& error)
{
    using Domain = BrowserWebView::LoadError::Domain;
    // The engine's network error codes.
    constexpr int aborted = -3;
    QString cause;
    if (error.domain == Domain::Http) {
        cause = u"the server answered with status %1"_s.arg(error.code);
    } else if (error.domain == Domain::Certificate || (error.code <= -200 && error.code > -300)) {
        cause = u"its certificate is not trusted"_s;
    } else {
        switch (error.code) {
        case aborted:
            return {};
        case -102:
            cause = u"the connection was refused"_s;
            break;
        case -105:
        case -137:
            cause = u"the name %1 could not be resolved"_s.arg(url.host());
            break;
        case -7:
        case -118:
            cause = u"the connection timed out"_s;
            break;
        case -100:
        case -101:
            cause = u"the connection was closed"_s;
            break;
        case -106:
            cause = u"this computer is offline"_s;
            break;
        case -109:
            cause = u"the address is unreachable"_s;
            break;
        case -324:
            cause = u"the server sent an empty answer"_s;
            break;
        case -310:
            cause = u"it redirects too often"_s;
            break;
        default:
            cause = error.engineText.isEmpty() ? u"error %1"_s.arg(error.code) : error.engineText;
        }
    }
    const QString page = url.isEmpty() ? u"The page"_s : url.toDisplayString();
    return u"%1 could not be loaded: %2."_s.arg(page, cause);
}

void ChatBrowserModel::clearError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void ChatBrowserModel::setError(const QString& message)
{
    m_errorMessage = message;
    Q_EMIT changed();
}

// Passing null detaches the view but keeps the last address, so that a blank view attached later
// can load that page again.
void ChatBrowserModel::attach(BrowserWebView* view)
{
    if (view == m_view)
        return;
    if (m_view)
        m_view->disconnect(this);
    m_view = view;
    if (!view)
        return;
    connect(view, &BrowserWebView::stateChanged, this, [this, view] {
        // The view is compared again on delivery, so a signal from one that has been replaced
        // cannot overwrite the state of its successor.
        if (view == m_view)
            update();
    });
    connect(
        view, &BrowserWebView::loadFailed, this, [this, view](const QUrl& url, const BrowserWebView::LoadError& error) {
            if (view != m_view)
                return;
            const QString message = loadFailureMessage(url, error);
            if (!message.isEmpty())
                m_errorMessage = message;
            update();
        });
    // A navigation asked for while no view was attached wins over the last page.
    if (m_pendingURL) {
        // Emptied before load() runs, so the pending address is used once even if the view signals
        // back during the call.
        const QUrl url = *std::exchange(m_pendingURL, std::nullopt);
        view->load(url);
        update();
    } else if (!view->url().isEmpty()) {
        update();
    } else if (!m_currentURL.isEmpty()) {
        // No update() precedes this: it would replace m_currentURL with the view's empty address
        // and lose the page to restore.
        view->load(m_currentURL);
    } else {
        update();
    }
}

// Copies the view's state into the model and emits changed(), even if nothing differs. The
// previous loading flag and progress are swapped out first, since both the requested address and
// the timer depend on the transition.
void ChatBrowserModel::update()
{
    if (!m_view)
        return;
    m_currentURL = m_view->url();
    const bool wasLoading = std::exchange(m_isLoading, m_view->isLoading());
    const double previousProgress = std::exchange(m_progress, std::clamp(m_view->progress(), 0.0, 1.0));
    // The address asked for stands in the field until its load ends.
    if (wasLoading && !m_isLoading)
        m_requestedURL.reset();
    if (m_requestedURL)
        m_address = m_requestedURL->toString();
    else if (!m_currentURL.isEmpty())
        m_address = m_currentURL.toString();
    const QString title = m_view->title().trimmed();
    m_title = title.isEmpty() ? defaultTitle : title;
    m_canGoBack = m_view->canGoBack();
    m_canGoForward = m_view->canGoForward();
    // A load that makes no progress for the limit is stopped and named.
    if (!m_isLoading)
        m_loadTimer->stop();
    else if (!wasLoading || m_progress != previousProgress || !m_loadTimer->isActive())
        m_loadTimer->start();
    Q_EMIT changed();
}

// The address and the request are set before the view is called, so an update() triggered from
// inside its load() already shows the new address. Without a view, a later request replaces the
// pending one.
void ChatBrowserModel::load(const QUrl& url)
{
    m_address = url.toString();
    m_requestedURL = url;
    if (m_view) {
        m_view->load(url);
    } else {
        m_pendingURL = url;
    }
    Q_EMIT changed();
}

void ChatBrowserModel::navigate(const QString& text)
{
    const Address address = normalizedAddress(text);
    if (!address.url) {
        setError(address.error);
        return;
    }
    load(*address.url);
}

// Takes a ready URL as it is, with no search or scheme guessing; apart from about:blank, a scheme
// other than http or https sets the error and leaves the page alone.
void ChatBrowserModel::navigate(const QUrl& url)
{
    if (!isWebScheme(url.scheme()) && url != QUrl(u"about:blank"_s)) {
        setError(u"Only web addresses (http or https) open here."_s);
        return;
    }
    load(url);
}

// A request that became a download brings no new page, so the address field returns to the page
// still shown. With no request outstanding, nothing visible changes and no signal is sent.
void ChatBrowserModel::downloadStarted()
{
    m_pendingURL.reset();
    if (!std::exchange(m_requestedURL, std::nullopt))
        return;
    m_address = m_currentURL.toString();
    Q_EMIT changed();
}

void ChatBrowserModel::goBack()
{
    if (m_view)
        m_view->back();
}

void ChatBrowserModel::goForward()
{
    if (m_view)
        m_view->forward();
}

void ChatBrowserModel::refreshOrStop()
{
    if (!m_view)
        return;
    if (m_view->isLoading())
        m_view->stop();
    else
        m_view->reload();
}

void ChatBrowserModel::openExternally()
{
    // The scheme test keeps blank pages from being handed to the opener, which may also be unset.
    if (isWebScheme(m_currentURL.scheme()) && m_opener)
        m_opener(m_currentURL);
}

void ChatBrowserModel::sendPageToChat()
{
    if (m_currentURL.isEmpty())
        return;
    Q_EMIT AppEvents::instance().chatInsertPrompt(u"Inspect this page in the browser: "_s + m_currentURL.toString());
}

QString ChatBrowserModel::captureFolder() const
{
    return m_captureFolder.isEmpty() ? QDir(Paths::appData()).filePath(u"Browser Captures"_s) : m_captureFolder;
}

// One capture runs at a time: m_capturing stays set from the request until the file is written or
// a step fails, and each of those ends clears it before emitting changed().
void ChatBrowserModel::captureAndAttach()
{
    if (!m_view || m_capturing)
        return;
    m_capturing = true;
    Q_EMIT changed();
    // The snapshot may be answered after the model is gone, so the callback holds a guarded
    // pointer instead of `this`.
    QPointer<ChatBrowserModel> self(this);
    m_view->snapshot([self](const QByteArray& png, const QString& error) {
        if (!self)
            return;
        if (!error.isEmpty() || png.isEmpty()) {
            self->m_capturing = false;
            self->setError(error.isEmpty() ? u"The page snapshot could not be created."_s : error);
            return;
        }
        auto* watcher = new QFutureWatcher<Result<QString>>(self);
        // Connected before setFuture(), so that even a write which finishes at once is noticed.
        // The watcher belongs to the model, so if the model goes first, the file may still be
        // written but is not attached.
        QObject::connect(watcher, &QFutureWatcher<Result<QString>>::finished, self, [self, watcher] {
            watcher->deleteLater();
            const Result<QString> written = watcher->result();
            self->m_capturing = false;
            if (!written) {
                self->setError(written.error());
                return;
            }
            Q_EMIT self->changed();
            Q_EMIT AppEvents::instance().chatAttachFile(QUrl::fromLocalFile(written.value()));
        });
        // The folder, the image and the time are captured by value on this thread, so the pool
        // thread does not touch the model. The time in the name is that of the snapshot's arrival.
        watcher->setFuture(QtConcurrent::run([folder = self->captureFolder(), png, at = QDateTime::currentDateTime()] {
            return CaptureFiles::writeNew(folder, u"Browser"_s, png, at);
        }));
    });
}
