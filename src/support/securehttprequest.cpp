/*
 * Runs one HTTP exchange across its redirects and delivers a single result. start() arms the
 * overall deadline and calls send(), which checks the address, builds the request and connects the
 * reply. readBody() collects data up to the limit while onReplyFinished() sorts the outcome into a
 * failure, another send() for a redirect, or a response. Every ending goes through finish(), which
 * keeps the first result and emits finished(). Following a redirect changes m_options, so later
 * hops see the altered method, body and token.
 */
#include "support/securehttprequest.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

bool isRedirect(int status)
{
    // 300 and 304 are left out, so they reach the caller as ordinary responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors below 200 are transport and proxy failures, 300 to 399 protocol
// failures; the others come with an HTTP status that the caller judges.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    // A 404 arrives as code 203 and a 500 as 401, so both fall outside these ranges and count as
    // answers.
    return (code > 0 && code < 200) || (code >= 300 && code < 400);
}

// Limits both the reply's own buffer and the amount taken by one read in readBody().
constexpr qint64 readChunk = 64 * 1024;

// A request body that can be read once only.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    // Being sequential tells Qt that the body cannot be rewound, which is what rules out a second
    // sending.
    bool isSequential() const override { return true; }
    // The base class counts bytes it has already pulled into its own buffer but not yet handed
    // out.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_read);
        std::memcpy(data, m_bytes.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

} // namespace

SecureHttpRequest::SecureHttpRequest(QNetworkAccessManager* manager, Options options, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_options(std::move(options))
    , m_origin(m_options.url)
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        // The reply goes first, so that nothing more arrives from it once the result is set.
        dropReply();
        finish(Result<Response>::failure(QStringLiteral("The server did not answer in time.")));
    });
}

SecureHttpRequest::~SecureHttpRequest() { dropReply(); }

void SecureHttpRequest::dropReply()
{
    if (m_reply) {
        // abort() emits finished() at once; still connected, it would enter onReplyFinished() and
        // be reported as a time-out. Deletion is deferred because this can run inside one of the
        // reply's own signals, as when readBody() reaches the limit.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

bool SecureHttpRequest::mayCarrySecret(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

bool SecureHttpRequest::isSameOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && a.port(defaultPort) == b.port(defaultPort);
}

QString SecureHttpRequest::tlsFailure() { return QStringLiteral("The server's certificate could not be checked."); }

QString SecureHttpRequest::notTls(const QUrl& url)
{
    return QStringLiteral("The server at ") + url.adjusted(QUrl::RemoveUserInfo).authority()
        + QStringLiteral(" did not answer in TLS: it is no https server. Check whether its address starts with "
                         "http://.");
}

void SecureHttpRequest::start()
{
    // Armed before send(), which may finish at once and stop it again. It is not restarted for
    // redirects, and zero or less means no overall limit.
    if (m_options.deadlineMs > 0)
        m_deadline->start(m_options.deadlineMs);
    send(m_options.url);
}

void SecureHttpRequest::abort()
{
    if (m_result)
        return;
    dropReply();
    finish(Result<Response>::failure(QStringLiteral("The request was cancelled.")));
}

void SecureHttpRequest::send(const QUrl& url)
{
    // Checked on every hop, so a redirect to plain http on a remote host ends the exchange before
    // anything is sent there.
    if (!mayCarrySecret(url)) {
        finish(Result<Response>::failure(QStringLiteral("Refused to send credentials to ")
            + url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
        return;
    }
    QNetworkRequest request(url);
    // If Qt followed redirects itself, the address and origin checks in this method would be
    // skipped for the new target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_options.timeoutMs);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    for (const auto& [name, value] : std::as_const(m_options.headers))
        request.setRawHeader(name, value);
    // Once the exchange has left its origin, the token stays behind for good.
    if (!isSameOrigin(url, m_origin))
        m_options.bearerToken.clear();
    if (!m_options.bearerToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_options.bearerToken);
    const bool hasBody = m_options.method != "GET" && m_options.method != "HEAD";
    // Each hop starts with no body and no certificate verdict from the one before.
    m_body.clear();
    m_certificateRefused = false;
    if (hasBody) {
        // Qt sends a request again, up to three times, when what answers is
        // not HTTP, token and all. A body it cannot rewind makes it give up
        // instead.
        auto* body = new OneShotBody(m_options.body);
        // A sequential device cannot tell its total size, so the length is given here. Without
        // buffering turned off, Qt would keep a copy of the body that it could send again.
        request.setHeader(QNetworkRequest::ContentLengthHeader, m_options.body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        m_reply = m_manager->sendCustomRequest(request, m_options.method, body);
        // The manager does not take ownership of the device. As a child of the reply, it lives
        // through the upload and is deleted with it.
        body->setParent(m_reply);
    } else {
        m_reply = m_manager->sendCustomRequest(request, m_options.method, QByteArray());
    }
    // Qt would otherwise keep whatever arrives, however much that is.
    m_reply->setReadBufferSize(readChunk);
    connect(m_reply, &QNetworkReply::readyRead, this, &SecureHttpRequest::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &SecureHttpRequest::onReplyFinished);
    // The errors are not ignored, so the handshake still fails; the flag only chooses the message
    // in onReplyFinished().
    connect(m_reply, &QNetworkReply::sslErrors, this, [this] { m_certificateRefused = true; });
}

void SecureHttpRequest::readBody()
{
    if (!m_reply)
        return;
    // A redirect's own page is never read.
    if (isRedirect(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    // m_body never grows past the limit: with 1,048,576 allowed and 1,000,000 held, at most 48,576
    // more bytes are read.
    const qsizetype room = m_options.maxBodyBytes - m_body.size();
    m_body += m_reply->read(std::min<qint64>(room, readChunk));
    // A body that exactly fills the limit with nothing waiting is left for onReplyFinished(),
    // which can return it as complete.
    if (m_body.size() < m_options.maxBodyBytes || m_reply->bytesAvailable() == 0)
        return;
    // Full: the status and the start of the body are all that is kept of it.
    Response full = response(m_reply);
    full.truncated = true;
    dropReply();
    finish(std::move(full));
}

SecureHttpRequest::Response SecureHttpRequest::response(QNetworkReply* reply) const
{
    Response response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.contentType = reply->rawHeader("Content-Type");
    response.body = m_body;
    return response;
}

void SecureHttpRequest::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    // Cleared before anything else so that send() can put the next hop's reply here. The old one
    // stays usable below, since deleteLater() waits for the event loop.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Our own aborts disconnect first, so a cancelled reply here is the
    // transfer time-out, which Qt only calls "Operation canceled".
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        finish(Result<Response>::failure(QStringLiteral("The server did not answer in time.")));
        return;
    }
    if (!statusAttribute.isValid()
        && (reply->error() == QNetworkReply::RemoteHostClosedError || reply->error() == QNetworkReply::ProtocolFailure
            || reply->error() == QNetworkReply::ContentReSendError)) {
        // Qt's words for this ("Connection closed") hide that whatever
        // listens there is not a web server, or not a working one.
        finish(Result<Response>::failure(QStringLiteral("No HTTP answer from ")
            + reply->url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)
            + QStringLiteral(": the connection closed without one.")));
        return;
    }
    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        // Certificates are checked only once the peer speaks TLS.
        const QString said = m_certificateRefused ? tlsFailure() : notTls(reply->url());
        finish(Result<Response>::failure(said + QLatin1Char('\n') + reply->errorString()));
        return;
    }
    if (isTransportFailure(reply->error()) || !statusAttribute.isValid()) {
        finish(Result<Response>::failure(reply->errorString()));
        return;
    }
    const int status = statusAttribute.toInt();
    const QByteArray location = reply->rawHeader("Location");
    if (isRedirect(status) && !location.isEmpty() && m_options.maxRedirects == 0) {
        Response redirect = response(reply);
        redirect.location = reply->url().resolved(QUrl::fromEncoded(location));
        finish(std::move(redirect));
        return;
    }
    if (isRedirect(status) && !location.isEmpty()) {
        // With a limit of 5, five redirects are followed and the sixth fails.
        if (++m_redirects > m_options.maxRedirects) {
            finish(Result<Response>::failure(QStringLiteral("Too many redirects.")));
            return;
        }
        // As browsers do: 303, and 301/302 after a POST, continue as GET.
        if (status == 303 || ((status == 301 || status == 302) && m_options.method == "POST")) {
            if (m_options.method != "HEAD")
                m_options.method = "GET";
            m_options.body.clear();
        }
        // A relative Location is resolved against the address of this hop, not the first one.
        send(reply->url().resolved(QUrl::fromEncoded(location)));
        return;
    }
    // Takes what readBody() has not yet collected, within the limit; anything still waiting
    // afterwards marks the response as truncated.
    m_body += reply->read(std::max<qint64>(0, m_options.maxBodyBytes - m_body.size()));
    Response last = response(reply);
    last.truncated = reply->bytesAvailable() > 0;
    finish(std::move(last));
}

void SecureHttpRequest::finish(Result<Response> result)
{
    if (m_result)
        return;
    m_deadline->stop();
    // Stored before the signal, so that slots can already call result().
    m_result.emplace(std::move(result));
    Q_EMIT finished();
}
