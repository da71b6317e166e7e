#include "collectors/localportcollector.h"

#include "platform/paths.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using LocalPortCollector::TableListener;

bool lessByPortThenPid(const LocalPort& a, const LocalPort& b)
{
    if (a.port != b.port)
        return a.port < b.port;
    return a.pid < b.pid;
}

// Only real processes other than init and ourselves are ever signalled.
bool mayActOn(qint32 pid) { return pid > 1 && pid != ::getpid(); }

// Called through syscall(): the C library's declarations lack C linkage here.
int openPidFd(qint32 pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int sendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

class Fd final {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A decimal number of a /proc entry name ("1234"), or nothing.
std::optional<qint64> decimalName(const char* name)
{
    if (!*name)
        return std::nullopt;
    qint64 value = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (*c - '0');
    }
    return value;
}

std::optional<quint64> hexNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    return value;
}

// The kernel prints an address as 32-bit words in the machine's byte order.
std::optional<QString> tableAddress(QByteArrayView hex, bool ipv6)
{
    const qsizetype words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype w = 0; w < words; ++w) {
        const std::optional<quint64> word = hexNumber(hex.sliced(w * 8, 8));
        if (!word)
            return std::nullopt;
        const quint32 value = quint32(*word);
        std::memcpy(bytes + w * 4, &value, 4);
    }
    if (std::all_of(bytes, bytes + words * 4, [](quint8 b) { return b == 0; }))
        return QStringLiteral("*");
    if (!ipv6)
        return QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3])
            .toString();
    return QLatin1Char('[') + QHostAddress(bytes).toString() + QLatin1Char(']');
}

// The listening sockets of both tables by inode; nothing when neither table
// could be read.
std::optional<QHash<quint64, TableListener>> readListeners(const QString& root)
{
    const std::optional<QByteArray> v4 = readWhole(root + QStringLiteral("/net/tcp"));
    const std::optional<QByteArray> v6 = readWhole(root + QStringLiteral("/net/tcp6"));
    if (!v4 && !v6)
        return std::nullopt;
    QHash<quint64, TableListener> byInode;
    for (const auto& [table, ipv6] : { std::pair { &v4, false }, std::pair { &v6, true } }) {
        if (!*table)
            continue;
        for (const TableListener& listener : LocalPortCollector::parseTcpTable(**table, ipv6))
            byInode.insert(listener.inode, listener);
    }
    return byInode;
}

std::optional<quint64> socketInode(int directory, const char* name)
{
    char target[64];
    const ssize_t length = ::readlinkat(directory, name, target, sizeof target - 1);
    constexpr std::string_view prefix = "socket:[";
    if (length <= qsizetype(prefix.size()) + 1 || std::string_view(target, prefix.size()) != prefix
        || target[length - 1] != ']')
        return std::nullopt;
    target[length - 1] = '\0';
    const std::optional<qint64> inode = decimalName(target + prefix.size());
    return inode ? std::optional(quint64(*inode)) : std::nullopt;
}

// A process's open sockets (descriptor, inode) in descriptor order.
QList<std::pair<qint64, quint64>> socketInodes(int procDirectory, qint32 pid)
{
    const QByteArray path = QByteArray::number(pid) + "/fd";
    const int fd = ::openat(procDirectory, path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        ::close(fd);
        return {};
    }
    QList<std::pair<qint64, quint64>> found;
    while (const dirent* entry = ::readdir(directory)) {
        const std::optional<qint64> number = decimalName(entry->d_name);
        if (!number)
            continue;
        if (const std::optional<quint64> inode = socketInode(::dirfd(directory), entry->d_name))
            found.append({ *number, *inode });
    }
    ::closedir(directory);
    std::sort(found.begin(), found.end());
    return found;
}

QByteArray readSmall(int procDirectory, const QByteArray& path)
{
    const Fd fd(::openat(procDirectory, path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return {};
    QByteArray content(4096, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + filled, size_t(content.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += n;
    }
    content.truncate(filled);
    return content;
}

// The command name the kernel keeps for the process, else the file name of
// the first word of its command line.
QString commandOf(int procDirectory, qint32 pid)
{
    const QByteArray base = QByteArray::number(pid);
    QByteArray comm = readSmall(procDirectory, base + "/comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (!comm.isEmpty())
        return QString::fromUtf8(comm);
    const QByteArray cmdline = readSmall(procDirectory, base + "/cmdline");
    const QByteArray first = cmdline.left(cmdline.indexOf('\0'));
    return QString::fromUtf8(first.mid(first.lastIndexOf('/') + 1));
}

std::optional<QString> workingDirectoryOf(int procDirectory, qint32 pid)
{
    const QByteArray path = QByteArray::number(pid) + "/cwd";
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(procDirectory, path.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size() || target.at(0) != '/')
        return std::nullopt;
    target.truncate(length);
    return QString::fromUtf8(target);
}

// One of the user's processes, with the change time of its /proc entry: a
// pid taken over by a new process shows another time.
struct ProcessStamp {
    qint32 pid = 0;
    qint64 changedNs = 0;
    friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

// The user's own processes: /proc entries owned by our user id.
QList<ProcessStamp> ownProcesses(DIR* proc)
{
    const uid_t uid = ::getuid();
    QList<ProcessStamp> processes;
    while (const dirent* entry = ::readdir(proc)) {
        const std::optional<qint64> pid = decimalName(entry->d_name);
        if (!pid || *pid < 1 || *pid > std::numeric_limits<qint32>::max())
            continue;
        struct stat info { };
        if (::fstatat(::dirfd(proc), entry->d_name, &info, 0) != 0 || info.st_uid != uid)
            continue;
        processes.append({ qint32(*pid), qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec });
    }
    return processes;
}

// A listening socket open in one of the user's processes.
struct HeldSocket {
    qint32 pid = 0;
    qint64 fd = 0;
    quint64 inode = 0;
};

// Finding a socket's owner means reading every descriptor of every process,
// which costs milliseconds per thousand processes. What the last search found
// is kept and only checked again (one link per held socket) as long as the
// same processes run and the same sockets listen; any change, and every
// eighth scan in any case, searches again.
class OwnerCache final {
public:
    static constexpr int scansBetweenSearches = 8;

    std::optional<QList<HeldSocket>> lookup(
        const QString& root, const QList<ProcessStamp>& processes, const QSet<quint64>& listening, int procDirectory)
    {
        if (root != m_root || processes != m_processes || listening != m_listening || ++m_scans >= scansBetweenSearches)
            return std::nullopt;
        for (const HeldSocket& held : std::as_const(m_held)) {
            const QByteArray link = QByteArray::number(held.pid) + "/fd/" + QByteArray::number(held.fd);
            if (socketInode(procDirectory, link.constData()) != held.inode)
                return std::nullopt;
        }
        return m_held;
    }
    void store(const QString& root, const QList<ProcessStamp>& processes, const QSet<quint64>& listening,
        const QList<HeldSocket>& held)
    {
        m_root = root;
        m_processes = processes;
        m_listening = listening;
        m_held = held;
        m_scans = 0;
    }

private:
    QString m_root;
    QList<ProcessStamp> m_processes;
    QSet<quint64> m_listening;
    QList<HeldSocket> m_held;
    int m_scans = 0;
};

// The listening sockets of the given processes, in process and descriptor order.
QList<HeldSocket> searchOwners(int procDirectory, const QList<ProcessStamp>& processes, const QSet<quint64>& listening)
{
    QList<HeldSocket> held;
    for (const ProcessStamp& process : processes) {
        // A process that ended meanwhile simply has no sockets left to show.
        for (const auto& [fd, inode] : socketInodes(procDirectory, process.pid)) {
            if (listening.contains(inode))
                held.append({ process.pid, fd, inode });
        }
    }
    return held;
}

QString unreadable(const QString& what) { return QStringLiteral("Vantrel could not read ") + what + QLatin1Char('.'); }

} // namespace

QString LocalPortError::description() const
{
    switch (kind) {
    case Kind::TerminationFailed:
        return QStringLiteral("The process could not be stopped (system error ") + QString::number(code)
            + QStringLiteral(").");
    case Kind::ListenerChanged:
        break;
    }
    return QStringLiteral("That listener changed or already stopped. Ports have been refreshed.");
}

namespace LocalPortCollector {

QList<TableListener> parseTcpTable(QByteArrayView table, bool ipv6)
{
    constexpr std::string_view listenState = "0A";
    QList<TableListener> listeners;
    std::string_view rest(table.data(), size_t(table.size()));
    bool header = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (header) {
            header = false; // the column titles
            continue;
        }
        std::string_view fields[10];
        int count = 0;
        for (size_t i = 0; i < line.size() && count < 10;) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            const size_t stop = std::min(line.find(' ', i), line.size());
            fields[count++] = line.substr(i, stop - i);
            i = stop;
        }
        if (count < 10 || fields[3] != listenState)
            continue;
        const size_t colon = fields[1].find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::optional<QString> address = tableAddress(QByteArrayView(fields[1].data(), qsizetype(colon)), ipv6);
        const std::optional<quint64> port = hexNumber(QByteArrayView(fields[1].substr(colon + 1)));
        const std::optional<qint64> inode = decimalName(std::string(fields[9]).c_str());
        if (!address || !port || *port < 1 || *port > 65535 || !inode || *inode == 0)
            continue;
        listeners.append(TableListener { quint64(*inode), *address, qint64(*port) });
    }
    return listeners;
}

LocalPortScan collect()
{
    static std::mutex cacheLock;
    static OwnerCache cache;

    const QString root = Paths::procRoot();
    const std::optional<QHash<quint64, TableListener>> listeners = readListeners(root);
    if (!listeners)
        return { {}, unreadable(root + QStringLiteral("/net/tcp")) };
    if (listeners->isEmpty())
        return { {}, std::nullopt };
    DIR* proc = ::opendir(QFile::encodeName(root).constData());
    if (!proc)
        return { {}, unreadable(root) };
    const QList<ProcessStamp> processes = ownProcesses(proc);
    const int procDirectory = ::dirfd(proc);
    QSet<quint64> listening;
    for (auto it = listeners->cbegin(); it != listeners->cend(); ++it)
        listening.insert(it.key());

    QList<HeldSocket> held;
    {
        const std::lock_guard guard(cacheLock);
        if (std::optional<QList<HeldSocket>> known = cache.lookup(root, processes, listening, procDirectory)) {
            held = std::move(*known);
        } else {
            held = searchOwners(procDirectory, processes, listening);
            cache.store(root, processes, listening, held);
        }
    }

    QList<LocalPort> ports;
    QSet<std::pair<qint32, qint64>> seen;
    qint32 describedPid = 0;
    QString command;
    std::optional<QString> cwd;
    for (const HeldSocket& socket : std::as_const(held)) {
        const TableListener& listener = listeners->value(socket.inode);
        // The first socket of a process on a port stands for the others.
        if (seen.contains({ socket.pid, listener.port }))
            continue;
        seen.insert({ socket.pid, listener.port });
        if (describedPid != socket.pid) {
            describedPid = socket.pid;
            command = commandOf(procDirectory, socket.pid);
            cwd = workingDirectoryOf(procDirectory, socket.pid);
        }
        ports.append(LocalPort { listener.port, socket.pid, command, listener.address, cwd });
    }
    ::closedir(proc);
    std::stable_sort(ports.begin(), ports.end(), lessByPortThenPid);
    return { ports, std::nullopt };
}

bool isStillListening(const LocalPort& port)
{
    if (port.pid < 1)
        return false;
    const QString root = Paths::procRoot();
    const std::optional<QHash<quint64, TableListener>> listeners = readListeners(root);
    if (!listeners)
        return false;
    const Fd proc(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.isOpen())
        return false;
    struct stat info { };
    const QByteArray name = QByteArray::number(port.pid);
    if (::fstatat(proc.get(), name.constData(), &info, 0) != 0 || info.st_uid != ::getuid())
        return false;
    const QList<std::pair<qint64, quint64>> sockets = socketInodes(proc.get(), port.pid);
    const bool listening = std::any_of(sockets.cbegin(), sockets.cend(), [&](const auto& socket) {
        const auto listener = listeners->constFind(socket.second);
        return listener != listeners->cend() && listener->port == port.port;
    });
    return listening && commandOf(proc.get(), port.pid) == port.command;
}

std::optional<LocalPortError> stopListener(const LocalPort& port)
{
    if (!mayActOn(port.pid))
        return LocalPortError::terminationFailed(EPERM);
    // A pid file descriptor pins the process before the re-check, so the
    // signal cannot reach a process that took over the pid in between.
    const int pidfd = openPidFd(port.pid);
    if (pidfd < 0 && errno == ESRCH)
        return LocalPortError::listenerChanged();
    const bool still = isStillListening(port);
    int result = -1;
    int error = 0;
    if (still) {
        result = pidfd >= 0 ? sendSignal(pidfd, SIGTERM) : ::kill(port.pid, SIGTERM);
        error = errno;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (!still)
        return LocalPortError::listenerChanged();
    if (result != 0)
        return LocalPortError::terminationFailed(error);
    return std::nullopt;
}

} // namespace LocalPortCollector
