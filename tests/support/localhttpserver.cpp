/*
 * Serves HTTP on a loopback port from the event loop of its own thread. Bytes gather per
 * connection in m_buffers until a request is complete; it is then parsed, recorded, announced and
 * handed to the handler, whose reply respond() writes at once or after a delay. A reply is either
 * raw bytes or a head and body, which stream() or trickle() may continue. A test that blocks this
 * thread gets no answer.
 */
#include "support/localhttpserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Streamed bodies are written this much at a time, so that what the client
// never reads stays in the kernel's buffers.
constexpr qint64 streamChunk = 64 * 1024;

} // namespace

LocalHttpServer::Reply LocalHttpServer::Reply::json(const QByteArray& body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.emplaceBack("Content-Type", "application/json");
    return reply;
}

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QObject(parent)
    , m_handler([](const Request&) {
        // Until a test sets a handler, requests are answered with an empty 404.
        return Reply { 404, {}, {}, 0 };
    })
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    // The loop runs over a copy of the keys. Disconnecting first matters because deleting an open
    // socket emits disconnected, whose handler would change m_buffers and schedule a second
    // deletion.
    for (QTcpSocket* socket : m_buffers.keys()) {
        socket->disconnect(this);
        delete socket;
    }
}

// Port 0 lets the system pick a free one, so servers can run side by side. port() and url() are of
// use only after this has succeeded.
bool LocalHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

quint16 LocalHttpServer::port() const { return m_server.serverPort(); }

QUrl LocalHttpServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

void LocalHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The entry lasts as long as the connection, and the destructor finds the open sockets
        // through it.
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Several requests may arrive on one kept-alive connection.
    for (;;) {
        // A request may arrive in pieces. Until its blank line and whole body are there, the bytes
        // stay in the buffer for the next readyRead to add to.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(
                    lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With 100 bytes before the blank line and a Content-Length of 20, 124 bytes are needed.
        // If 130 are there, the last 6 stay as the start of the next request.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before the signal and the handler, so both already find the request in the
        // list.
        m_requests.append(request);
        Q_EMIT requestReceived();
        const Reply reply = m_handler(request);
        // The socket is the timer's context, so a delayed reply is dropped once the socket has
        // been deleted.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { respond(socket, reply); });
        else
            respond(socket, reply);
    }
}

void LocalHttpServer::respond(QTcpSocket* socket, const Reply& reply)
{
    // Raw bytes replace the whole response, status line included. The connection closes after they
    // have been written out.
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // A trickled reply announces 1 GiB, far more than one byte per interval brings, so the client
    // keeps waiting for the rest. Otherwise a body of 10 bytes with 1000 streamed ones announces
    // 1010.
    const qint64 length = reply.trickleMs > 0 ? qint64(1) << 30 : reply.body.size() + reply.streamedBytes;
    if (reply.withoutLength)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head + reply.body);
    // Counts what is handed to the socket, which may be more than the client has read.
    m_bodyBytesWritten += reply.body.size();
    if (reply.trickleMs > 0)
        trickle(socket, reply.trickleMs);
    else if (reply.streamedBytes > 0)
        stream(socket, reply.streamedBytes);
}

void LocalHttpServer::trickle(QTcpSocket* socket, int intervalMs)
{
    QTimer::singleShot(intervalMs, socket, [this, socket, intervalMs] {
        // Each shot arranges the next one only while connected, so the chain ends with the
        // connection.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write("x");
        ++m_bodyBytesWritten;
        trickle(socket, intervalMs);
    });
}

void LocalHttpServer::stream(QTcpSocket* socket, qint64 remaining)
{
    // Shared because the lambda is copied into the connection: that copy and the direct call below
    // must draw on one remainder.
    const auto more = std::make_shared<qint64>(remaining);
    const auto writeSome = [this, socket, more] {
        // Adds a chunk only while less than 64 KiB waits in the socket, so a client that stops
        // reading halts the stream and bytesWritten resumes it. A remainder of 150 KiB goes out as
        // 64, 64 and 22.
        while (
            *more > 0 && socket->bytesToWrite() < streamChunk && socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 size = std::min(*more, streamChunk);
            socket->write(QByteArray(size, 'e'));
            *more -= size;
            m_bodyBytesWritten += size;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, writeSome);
    writeSome();
}
