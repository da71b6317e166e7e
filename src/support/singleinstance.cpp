#include "support/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , m_path(socketPath(name))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath(const QString& name)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid())
        + QStringLiteral(".socket");
}

bool SingleInstance::signalRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(activateMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer shows that a live instance, not a stale socket, took the request.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == acknowledgement;
}

bool SingleInstance::claim(int timeoutMs)
{
    // The instance holds this lock for its whole life; a dead holder's lock is
    // stale at once, a live one's never.
    m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    while (!m_lock->tryLock(0)) {
        // The holder may still be starting and not listen yet.
        if (signalRunning(500))
            return false;
        if (waited.elapsed() > timeoutMs) {
            qWarning("Vantrel: the running instance does not answer; starting another one");
            return true;
        }
        QThread::msleep(100);
    }
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Without the socket the app still runs; later starts just cannot find it.
        qWarning("Vantrel: cannot listen on %s: %s", qPrintable(m_path), qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == activateMessage) {
                        socket->write(acknowledgement);
                        socket->flush();
                        Q_EMIT activationRequested();
                    }
                }
                // A client that sends anything else is not kept around.
                if (socket->bytesAvailable() > 64)
                    socket->abort();
            });
        }
    });
    return true;
}
