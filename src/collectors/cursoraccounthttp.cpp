/*
 * Sends POST requests and makes each one look synchronous: post() starts a SecureHttpRequest and
 * runs a local event loop until it finishes. post() belongs on the thread the object lives on,
 * while cancel() sets an atomic flag and queues the abort to that thread, so m_current needs no
 * lock. The flag is never cleared, so a cancelled transport refuses later requests.
 */
#include "collectors/cursoraccounttransport.h"

#include "support/securehttprequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

#include <atomic>

// The library's one exported function; the rest stays private to it.
extern "C" __attribute__((visibility("default"))) CursorAccountTransport* vantrel_open_cursor_account_transport();

namespace {

// Lives on the thread that created it, whose event loop runs while a
// request is in flight.
class CursorAccountHttp final : public CursorAccountTransport {
public:
    Result<QByteArray> post(
        const QUrl& url, const QByteArray& bearerToken, const QByteArray& body, int timeoutMs) override
    {
        if (m_cancelled)
            return Result<QByteArray>::failure(QStringLiteral("Cancelled"));
        SecureHttpRequest::Options options;
        options.url = url;
        options.headers = { { "Content-Type", "application/json" }, { "Connect-Protocol-Version", "1" },
            { "User-Agent", "Vantrel/0.1" } };
        options.bearerToken = bearerToken;
        options.body = body;
        options.timeoutMs = timeoutMs;
        SecureHttpRequest request(&m_manager, options);
        QEventLoop loop;
        QObject::connect(&request, &SecureHttpRequest::finished, &loop, &QEventLoop::quit);
        m_current = &request;
        request.start();
        // If the request finished inside start(), a quit() sent before the loop runs has no
        // effect, and exec() would wait for a signal that is already past.
        if (!request.isFinished())
            loop.exec();
        m_current = nullptr;
        const Result<SecureHttpRequest::Response>& result = request.result();
        if (!result.ok())
            return Result<QByteArray>::failure(result.error());
        if (result->status < 200 || result->status > 299)
            return Result<QByteArray>::failure(
                QStringLiteral("Cursor usage API HTTP ") + QString::number(result->status));
        return result->body;
    }

    void cancel() override
    {
        m_cancelled = true;
        // A cancel that arrives after post() tested the flag still works, since this call runs
        // inside loop.exec(). With no request in flight it finds m_current null and does nothing.
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                if (m_current)
                    m_current->abort();
            },
            Qt::QueuedConnection);
    }

private:
    QNetworkAccessManager m_manager;
    QObject m_context;
    std::atomic<bool> m_cancelled { false };
    SecureHttpRequest* m_current = nullptr;
};

} // namespace

// Nothing here keeps the pointer, so the object's lifetime is up to the caller.
CursorAccountTransport* vantrel_open_cursor_account_transport() { return new CursorAccountHttp; }
