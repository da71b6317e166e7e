#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests that talk to a web
// service. Every request is recorded and answered by the handler, optionally
// after a delay. Runs on the thread that owns it, which must spin its event
// loop (QTRY_*, QSignalSpy::wait) while the client waits for answers.
class LocalHttpServer final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        // The request target as sent: path and query.
        QByteArray path;
        // Header names in lower case.
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body {};
        QList<std::pair<QByteArray, QByteArray>> headers {};
        // Milliseconds to wait before answering.
        int delayMs = 0;
        // When set, sent as it is instead of a formed response (for broken servers).
        QByteArray raw {};
        // When set, the body never ends: one byte follows another this many
        // milliseconds apart, under a Content-Length that is never reached.
        int trickleMs = 0;
        // When set, a body of this many bytes follows `body`, written only as
        // fast as the client takes it.
        qint64 streamedBytes = 0;
        // When set, no Content-Length is sent: the body ends as the connection does.
        bool withoutLength = false;

        static Reply json(const QByteArray& body, int status = 200);
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listens on a free port of 127.0.0.1.
    bool listen();
    quint16 port() const;
    // http://127.0.0.1:<port>
    QUrl url() const;

    // The default handler answers 404 with an empty body.
    void setHandler(Handler handler);

    QList<Request> requests() const { return m_requests; }
    // Body bytes handed to the sockets so far, over all replies.
    qint64 bodyBytesWritten() const { return m_bodyBytesWritten; }
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Reply& reply);
    void trickle(QTcpSocket* socket, int intervalMs);
    void stream(QTcpSocket* socket, qint64 remaining);

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    qint64 m_bodyBytesWritten = 0;
};
