#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One HTTP exchange that carries a bearer token safely: only over https (or
// plain http to a loopback address), with TLS verified, and with redirects
// followed by hand so that the Authorization header never reaches another
// origin. Lives in the thread of its network access manager, which needs a
// running event loop there.
class SecureHttpRequest final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl url;
        QByteArray method = "POST";
        // Headers besides Authorization, which comes from bearerToken.
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray bearerToken;
        QByteArray body;
        // Longest quiet time of a transfer before it is abandoned.
        int timeoutMs = 30'000;
        // Longest time of the whole exchange, redirects included: a server
        // that trickles its answer byte by byte is never quiet for long.
        int deadlineMs = 60'000;
        // The most of a body that is read; the rest is never received.
        qsizetype maxBodyBytes = 1024 * 1024;
        // With 0, a redirect is not followed: it comes back as the response,
        // its target in Response::location.
        int maxRedirects = 5;
    };
    struct Response {
        int status = 0;
        // At most Options::maxBodyBytes of it.
        QByteArray body;
        QByteArray contentType;
        // The server's words for the status, as it sent them.
        QString reason;
        // Where a redirect that was not followed pointed.
        QUrl location;
        bool truncated = false;
    };

    SecureHttpRequest(QNetworkAccessManager* manager, Options options, QObject* parent = nullptr);
    ~SecureHttpRequest() override;

    // Sends the request; finished() follows exactly once, possibly from
    // inside start() when the address is refused.
    void start();
    // Ends the exchange now with a failure.
    void abort();

    bool isFinished() const { return m_result.has_value(); }
    // The final response (any HTTP status) or why there is none; the text
    // never contains the token.
    const Result<Response>& result() const { return *m_result; }

    // https, or http to a literal loopback address or "localhost".
    static bool mayCarrySecret(const QUrl& url);
    static bool isSameOrigin(const QUrl& a, const QUrl& b);
    // The first words of a failed TLS handshake; the library's detail follows
    // on the next line.
    static QString tlsFailure();
    // The first words when whatever answers at `url` speaks no TLS at all.
    static QString notTls(const QUrl& url);

Q_SIGNALS:
    void finished();

private:
    void send(const QUrl& url);
    void onReplyFinished();
    void readBody();
    Response response(QNetworkReply* reply) const;
    void dropReply();
    void finish(Result<Response> result);

    QNetworkAccessManager* m_manager;
    Options m_options;
    QUrl m_origin;
    int m_redirects = 0;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    // The peer presented a certificate that did not pass.
    bool m_certificateRefused = false;
    QTimer* m_deadline;
    std::optional<Result<Response>> m_result;
};
