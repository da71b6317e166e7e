#include "platform/singleinstance.h"

#include "platform/paths.h"
#include "support/checkedfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
// The instance is quitting: it raises nothing, and the start waits for it to end.
const QByteArray ending = QByteArrayLiteral("ending\n");

enum class Mode { Keep, Tighten };

// A folder that is ours alone: a real directory (not a link), owned by this
// user, that nobody else can enter. Created 0700 when missing. Only a folder
// of the app's own may be closed to others; any other folder keeps its mode,
// since other users or programs may rely on it.
Result<QString> privateFolder(const QString& path, Mode mode)
{
    if (path.isEmpty())
        return Result<QString>::failure(QStringLiteral("no folder"));
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return Result<QString>::failure(QStringLiteral("cannot create %1: %2").arg(path, qt_error_string(errno)));
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0)
        return Result<QString>::failure(QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno)));
    if (!S_ISDIR(info.st_mode))
        return Result<QString>::failure(QStringLiteral("%1 is not a folder").arg(path));
    if (info.st_uid != ::geteuid())
        return Result<QString>::failure(QStringLiteral("%1 belongs to another user").arg(path));
    if ((info.st_mode & 077) != 0 && (mode == Mode::Keep || ::chmod(native.constData(), 0700) != 0))
        return Result<QString>::failure(QStringLiteral("%1 is open to other users").arg(path));
    return path;
}

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(const QLocalSocket& socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isSameUser(const QLocalSocket& socket)
{
    const std::optional<uid_t> uid = peerUid(socket);
    return uid && *uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
        // A later instance may have written its own path meanwhile.
        if (recordedSocketPath() == m_socketPath)
            QFile::remove(socketRecordPath(m_name));
        if (!m_shortFolder.isEmpty())
            ::rmdir(QFile::encodeName(m_shortFolder).constData());
        m_shortFolder.clear();
    }
    m_lock.reset();
    m_ending = false;
}

void SingleInstance::stopTakingStarts() { m_ending = true; }

Result<QString> SingleInstance::runtimeFolder()
{
    // Qt applies the same test to $XDG_RUNTIME_DIR but, without it, settles for a
    // folder with a predictable name in /tmp that another user can create first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        if (Result<QString> folder = privateFolder(runtime, Mode::Keep))
            return folder;
    }
    return privateFolder(Paths::appCache() + QStringLiteral("/runtime"), Mode::Tighten);
}

QString SingleInstance::socketPath(const QString& name)
{
    const Result<QString> folder = runtimeFolder();
    if (!folder)
        return QString();
    const QString path = *folder + QLatin1Char('/') + socketName(name);
    return QFile::encodeName(path).size() <= maxSocketPathBytes ? path : QString();
}

QString SingleInstance::socketRecordPath(const QString& name)
{
    return Paths::appData() + QLatin1Char('/') + name + QStringLiteral(".socket-path");
}

QString SingleInstance::socketName(const QString& name)
{
    // Keyed on the data folder: the instance is the one that holds that
    // folder, whichever links lead to it.
    const QString canonical = QFileInfo(Paths::appData()).canonicalFilePath();
    const QByteArray folder
        = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(QDir(Paths::appData()).absolutePath()) : canonical);
    const QByteArray key = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return name + QLatin1Char('-') + QString::fromLatin1(key) + QStringLiteral(".socket");
}

QString SingleInstance::lockPath(const QString& name)
{
    return Paths::appData() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

SingleInstance::Answer SingleInstance::signalRunning(const QString& socketPath, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return Answer::None;
    if (!isSameUser(socket))
        return Answer::None;
    socket.write(activateMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Answer::None;
    // The answer shows that a live instance, not a stale socket, took the request.
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > 64 || !socket.waitForReadyRead(timeoutMs))
            return Answer::None;
    }
    const QByteArray line = socket.readLine();
    return line == acknowledgement ? Answer::Activated : line == ending ? Answer::Ending : Answer::None;
}

QString SingleInstance::recordedSocketPath() const
{
    QFile record(socketRecordPath(m_name));
    if (!record.open(QIODevice::ReadOnly))
        return QString();
    const QString path = QFile::decodeName(record.read(4096).trimmed());
    if (!QDir::isAbsolutePath(path) || QFile::encodeName(path).size() > maxSocketPathBytes)
        return QString();
    return path;
}

Result<SingleInstance::Outcome> SingleInstance::claim(int timeoutMs, const std::function<void(const QString&)>& say)
{
    using Claimed = Result<Outcome>;
    const QString lockFile = lockPath(m_name);
    if (!QDir().mkpath(QFileInfo(lockFile).absolutePath()))
        return Claimed::failure(QStringLiteral("cannot create the data folder %1").arg(Paths::appData()));
    const QString socket = socketPath(m_name);

    // The lock lives in the data folder itself, so two instances never share
    // one, whatever runtime folder each of them was given. A dead holder's lock
    // is stale at once, a live one's never.
    m_lock = std::make_unique<QLockFile>(lockFile);
    m_lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    qint64 deadline = timeoutMs;
    bool said = false;
    while (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError)
            return Claimed::failure(QStringLiteral("cannot lock %1").arg(lockFile));
        // The holder may still be starting and not listen yet; it may have
        // been given another runtime folder, so its own record counts too.
        Answer answer = socket.isEmpty() ? Answer::None : signalRunning(socket, 500);
        if (answer == Answer::None) {
            const QString recorded = recordedSocketPath();
            if (!recorded.isEmpty() && recorded != socket)
                answer = signalRunning(recorded, 500);
        }
        if (answer == Answer::Activated)
            return Outcome::HandedOver;
        if (answer == Answer::Ending) {
            // It ends within its own bounds and answers all the while; this
            // start goes on once it has gone.
            deadline = waited.elapsed() + endingAnswerGraceMs;
            if (!said && waited.elapsed() >= 1000 && say) {
                say(QStringLiteral("waiting for the Vantrel that is quitting to end"));
                said = true;
            }
        }
        if (waited.elapsed() > deadline) {
            qint64 pid = 0;
            QString host, app;
            m_lock->getLockInfo(&pid, &host, &app);
            return Claimed::failure(QStringLiteral(
                "another Vantrel (process %1) is using %2 and does not answer; not starting a second one")
                                        .arg(QString::number(pid), Paths::appData()));
        }
        QThread::msleep(100);
    }
    removeStaleShortFolders();
    QString path = socket;
    const QString refused = path.isEmpty() ? QString() : listen(path);
    if (path.isEmpty() || !refused.isEmpty()) {
        // No private runtime folder, one too deep for a socket's name, or one
        // where the socket cannot be made: a short folder of our own, made
        // fresh. Said only when that fails too.
        QByteArray folder = shortFolderPrefix() + QByteArrayLiteral("XXXXXX");
        path = ::mkdtemp(folder.data()) ? QFile::decodeName(folder) + QStringLiteral("/instance.socket") : QString();
        const QString alsoRefused = path.isEmpty() ? qt_error_string(errno) : listen(path);
        if (!alsoRefused.isEmpty()) {
            if (!path.isEmpty())
                ::rmdir(folder.constData());
            if (!refused.isEmpty())
                qWarning("Vantrel: cannot listen on %s: %s", qPrintable(socket), qPrintable(refused));
            qWarning("Vantrel: cannot make a socket under /tmp: %s", qPrintable(alsoRefused));
            // Without the socket the app still runs; later starts report it instead of raising it.
            qWarning("Vantrel: no socket for this instance; a second start cannot bring this window forward");
            return Outcome::Running;
        }
        m_shortFolder = QFile::decodeName(folder);
    }
    const CheckedFile::Outcome written
        = CheckedFile::replace(QFile::encodeName(socketRecordPath(m_name)), QFile::encodeName(path) + '\n');
    if (!written)
        qWarning("Vantrel: cannot write %s: %s", qPrintable(socketRecordPath(m_name)), qPrintable(written.reason()));
    return Outcome::Running;
}

QString SingleInstance::listen(const QString& socketPath)
{
    // Whatever is left there is our own: the folder admits nobody else.
    QLocalServer::removeServer(socketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        const QString error = server->errorString();
        delete server;
        return error.isEmpty() ? QStringLiteral("unknown error") : error;
    }
    m_server = server;
    m_socketPath = socketPath;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return QString();
}

QByteArray SingleInstance::shortFolderPrefix() const
{
    return QByteArrayLiteral("/tmp/") + QFile::encodeName(m_name) + QByteArrayLiteral("-");
}

void SingleInstance::removeStaleShortFolders() const
{
    // A short folder outlives an instance that crashed. Only ours go: a
    // folder (not a link) of this user's, closed to others, a minute old,
    // holding nothing but the instance's socket, which no server answers.
    const QByteArray prefix = shortFolderPrefix();
    const QByteArray base = prefix.mid(5);
    const QStringList names = QDir(QStringLiteral("/tmp"))
                                  .entryList({ QFile::decodeName(base) + QStringLiteral("??????") },
                                      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QByteArray folder = QByteArrayLiteral("/tmp/") + QFile::encodeName(name);
        struct stat info { };
        // One just made may not listen yet.
        if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
            || (info.st_mode & 077) != 0 || std::time(nullptr) - info.st_mtime < 60)
            continue;
        const QStringList entries
            = QDir(QFile::decodeName(folder))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (entries.size() > 1 || (entries.size() == 1 && entries.first() != QStringLiteral("instance.socket")))
            continue;
        const QByteArray socket = folder + QByteArrayLiteral("/instance.socket");
        if (!entries.isEmpty()) {
            struct stat socketInfo { };
            if (::lstat(socket.constData(), &socketInfo) != 0 || !S_ISSOCK(socketInfo.st_mode)
                || socketInfo.st_uid != ::geteuid() || isAnswered(socket))
                continue;
            if (::unlink(socket.constData()) != 0)
                continue;
        }
        ::rmdir(folder.constData());
    }
}

bool SingleInstance::isAnswered(const QByteArray& socketPath)
{
    // Never waits: a live server that takes no more connections (its queue
    // full, say hung) refuses with EAGAIN and counts as answering.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    struct sockaddr_un address { };
    address.sun_family = AF_UNIX;
    if (size_t(socketPath.size()) >= sizeof(address.sun_path)) {
        ::close(fd);
        return true;
    }
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // A live server accepts at once (into its backlog); a dead one's socket refuses.
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = errno;
    ::close(fd);
    return connected == 0 || error != ECONNREFUSED;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!isSameUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
            if (socket->readLine() == activateMessage) {
                socket->write(m_ending ? ending : acknowledgement);
                socket->flush();
                if (!m_ending)
                    Q_EMIT activationRequested();
            }
        }
        // A client that sends anything else is not kept around.
        if (socket->bytesAvailable() > 64)
            socket->abort();
    });
}
